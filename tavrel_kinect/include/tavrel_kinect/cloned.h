/*
 * An owned object copied by cloning it, for the rule objects a detector is
 * built with: the detector stays copyable (the fuzzer copies detectors), and
 * each copy has rules, with their state, of its own.
 */
#ifndef TAVREL_KINECT_CLONED_H
#define TAVREL_KINECT_CLONED_H

#include <memory>
#include <utility>

namespace tavrel_kinect
{

/**
 * Owns an object of a class derived from @p T, never null; a copy holds
 * the object's clone(). @p T has `std::unique_ptr<T> clone() const`.
 */
template <typename T>
class Cloned
{
public:
  explicit Cloned(std::unique_ptr<T> object) : object_(std::move(object)) {}
  Cloned(const Cloned& other) : object_(other.object_->clone()) {}
  Cloned(Cloned&&) noexcept = default;
  Cloned& operator=(const Cloned& other)
  {
    if (this != &other)
      object_ = other.object_->clone();
    return *this;
  }
  Cloned& operator=(Cloned&&) noexcept = default;

  T& operator*() const { return *object_; }
  T* operator->() const { return object_.get(); }
  T* get() const { return object_.get(); }

private:
  std::unique_ptr<T> object_;
};

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_CLONED_H
