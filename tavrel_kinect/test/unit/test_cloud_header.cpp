// The header-only view of a cloud: subscribed in place of a PointCloud2, it
// must read the header and never copy the cloud's data. The test counts the
// bytes allocated while roscpp's subscription helper deserialises a VGA
// cloud received as bytes, as a standalone node does for every cloud.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include <ros/subscription_callback_helper.h>
#include <sensor_msgs/PointCloud2.h>

#include "tavrel_kinect/cloud_header.h"
#include "cloud_builders.h"

namespace
{
std::atomic<bool> g_counting{ false };
std::atomic<size_t> g_allocated{ 0 };
}  // namespace

// Every allocation of this test binary goes through here; it is counted
// only while a measurement runs. (GCC takes the malloc inside operator new
// and the free inside operator delete for a mismatched pair.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace
{
void* countedAllocation(std::size_t n) noexcept
{
  if (g_counting.load(std::memory_order_relaxed))
    g_allocated.fetch_add(n, std::memory_order_relaxed);
  return std::malloc(n ? n : 1);
}
}  // namespace

// Every plain form, so that no allocation of the program is paired with a
// release of another allocator (the sanitizers would report it).
void* operator new(std::size_t n)
{
  if (void* p = countedAllocation(n))
    return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n)
{
  if (void* p = countedAllocation(n))
    return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
  return countedAllocation(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept
{
  return countedAllocation(n);
}
void operator delete(void* p) noexcept
{
  std::free(p);
}
void operator delete[](void* p) noexcept
{
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
  std::free(p);
}

namespace tavrel_kinect
{
namespace
{

/** A camera's VGA cloud (32 bytes a point, 9.8 MB of data) on the wire, without the length prefix. */
std::vector<uint8_t> serializedVgaCloud(sensor_msgs::PointCloud2& cloud)
{
  cloud = test::makeCloud({}, test::xyzrgbLayout());
  cloud.height = 480;
  cloud.width = 640;
  cloud.row_step = cloud.width * cloud.point_step;
  cloud.data.assign(size_t(cloud.row_step) * cloud.height, 0x5A);
  cloud.header.seq = 1234;
  cloud.header.stamp = ros::Time(1700000000, 123456789);
  cloud.header.frame_id = test::kCameraFrame;
  std::vector<uint8_t> bytes(ros::serialization::serializationLength(cloud));
  ros::serialization::OStream out(bytes.data(), uint32_t(bytes.size()));
  ros::serialization::serialize(out, cloud);
  return bytes;
}

/** Bytes allocated while roscpp's helper for callbacks taking @p Message deserialises @p bytes. */
template <typename Message>
size_t allocatedByDeserialisation(std::vector<uint8_t>& bytes, boost::shared_ptr<const Message>& result)
{
  ros::SubscriptionCallbackHelperT<const boost::shared_ptr<const Message>&> helper(
      [](const boost::shared_ptr<const Message>&) {});
  ros::SubscriptionCallbackHelperDeserializeParams params;
  params.buffer = bytes.data();
  params.length = uint32_t(bytes.size());
  params.connection_header = boost::make_shared<ros::M_string>();
  g_allocated = 0;
  g_counting = true;
  ros::VoidConstPtr msg = helper.deserialize(params);
  g_counting = false;
  result = boost::static_pointer_cast<const Message>(msg);
  return g_allocated;
}

TEST(CloudHeader, SubscribesWhereAPointCloud2IsPublished)
{
  namespace mt = ros::message_traits;
  EXPECT_STREQ(mt::datatype<sensor_msgs::PointCloud2>(), mt::datatype<CloudHeader>());
  EXPECT_STREQ(mt::md5sum<sensor_msgs::PointCloud2>(), mt::md5sum<CloudHeader>());
  EXPECT_STREQ(mt::definition<sensor_msgs::PointCloud2>(), mt::definition<CloudHeader>());
}

TEST(CloudHeader, ReadsTheHeaderAndCopiesNoData)
{
  sensor_msgs::PointCloud2 cloud;
  std::vector<uint8_t> bytes = serializedVgaCloud(cloud);

  boost::shared_ptr<const CloudHeader> header;
  const size_t header_bytes = allocatedByDeserialisation(bytes, header);
  ASSERT_TRUE(header);
  EXPECT_EQ(cloud.header.seq, header->header.seq);
  EXPECT_EQ(cloud.header.stamp, header->header.stamp);
  EXPECT_EQ(cloud.header.frame_id, header->header.frame_id);
  // The message object and its frame name; nothing of the 9.8 MB.
  EXPECT_LT(header_bytes, 1024u) << "deserialising the header allocated " << header_bytes << " bytes";

  // The same count for the full message sees the copy of the data: the
  // measurement would notice one.
  boost::shared_ptr<const sensor_msgs::PointCloud2> full;
  const size_t full_bytes = allocatedByDeserialisation(bytes, full);
  ASSERT_TRUE(full);
  EXPECT_GE(full_bytes, cloud.data.size());
  EXPECT_EQ(cloud.data, full->data);
}

TEST(CloudHeader, StopsReadingAfterTheHeader)
{
  sensor_msgs::PointCloud2 cloud;
  std::vector<uint8_t> bytes = serializedVgaCloud(cloud);
  CloudHeader header;
  ros::serialization::IStream in(bytes.data(), uint32_t(bytes.size()));
  ros::serialization::deserialize(in, header);
  EXPECT_EQ(ros::serialization::serializationLength(cloud.header), size_t(in.getData() - bytes.data()));
}

}  // namespace
}  // namespace tavrel_kinect
