/*
 * An owning pointer that copies what it points to: an object behind an
 * interface, held by a class that must stay copyable (a detector is copied
 * whole, its rule objects with it).
 */
#ifndef TAVREL_KINECT_CLONED_PTR_H
#define TAVREL_KINECT_CLONED_PTR_H

#include <memory>
#include <utility>

namespace tavrel_kinect
{

/** Owns a T (never null once constructed); a copy owns @p T::clone() of it. */
template <typename T>
class ClonedPtr
{
public:
  explicit ClonedPtr(std::unique_ptr<T> object) : object_(std::move(object)) {}
  ClonedPtr(const ClonedPtr& other) : object_(other.object_->clone()) {}
  ClonedPtr(ClonedPtr&&) noexcept = default;
  ClonedPtr& operator=(const ClonedPtr& other)
  {
    if (this != &other)
      object_ = other.object_->clone();
    return *this;
  }
  ClonedPtr& operator=(ClonedPtr&&) noexcept = default;

  T& operator*() const { return *object_; }
  T* operator->() const { return object_.get(); }

private:
  std::unique_ptr<T> object_;
};

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_CLONED_PTR_H
