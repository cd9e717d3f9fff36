// Writes a picture of one frame of a script: the depth image in false
// colours with the skeleton's joints on top. No ROS master needed.
//
//   scene_snapshot SCRIPT FRAME OUT.png [RATE]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include <cairo.h>

#include "tavrel_kinect_synthetic/renderer.h"
#include "tavrel_kinect_synthetic/script.h"

using namespace tavrel_kinect_synthetic;

int main(int argc, char** argv)
{
  // Exit codes differ by cause: 2 for a wrong call, 1 for a script or PNG that failed, 0 once the
  // picture is written.
  if (argc < 4)
  {
    std::fprintf(stderr, "usage: %s SCRIPT FRAME OUT.png [RATE]\n", argv[0]);
    return 2;
  }
  try
  {
    const double rate = argc > 4 ? std::atof(argv[4]) : 30.0;
    const Script script = makeScript(argv[1], rate);
    const int frame = std::atoi(argv[2]);
    const CameraModel cam;
    const BodyPose pose = script.poseAt(frame);
    DepthImage image;
    // The frame number doubles as the noise seed, so the same arguments give the same picture.
    renderDepth(cam, script.shape().cameraHeight, bodyPrimitives(script.shape(), pose), uint64_t(frame), image);

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, cam.width, cam.height);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // Cairo wants a flush before its pixels are written directly and mark_dirty after it; without
    // the second, later drawing may work from stale contents.
    cairo_surface_flush(surface);
    for (int v = 0; v < cam.height; ++v)
    {
      // The stride counts bytes and may exceed four per pixel times the width, so each row is
      // found by byte offset before the cast.
      uint32_t* row = reinterpret_cast<uint32_t*>(data + v * stride);
      for (int u = 0; u < cam.width; ++u)
      {
        const size_t i = size_t(v) * cam.width + u;
        const float z = image.z[i];
        // A pixel without a depth reading stays black; measured ones have a grey of at least 40,
        // so the two can be told apart.
        if (!std::isfinite(z))
        {
          row[u] = 0x000000;
          continue;
        }
        // Near is bright: 1.5 m white to 4 m dark, hands tinted.
        const double t = std::min(1.0, std::max(0.0, (4.0 - z) / 2.5));
        // At 2.75 m, t is 0.5 and the grey int(147.5) = 147; a left hand there becomes (147, 73,
        // 60), reddish, and a right hand (60, 73, 147), bluish.
        int g = int(40 + 215 * t);
        uint32_t r = g, gg = g, b = g;
        if (image.part[i] == PART_LEFT_HAND)
          b = 60, gg = g / 2;
        else if (image.part[i] == PART_RIGHT_HAND)
          r = 60, gg = g / 2;
        row[u] = (r << 16) | (gg << 8) | b;
      }
    }
    cairo_surface_mark_dirty(surface);
    cairo_t* cr = cairo_create(surface);
    // Zero jitter puts the joints exactly where the pose has them.
    const body_msgs::Skeleton skel = makeSkeleton(script.shape(), pose, 0.0, 0);
    for (int j = 0; j < J_COUNT; ++j)
    {
      const Vec3 p = skeletonJoint(skel, Joint(j));
      // Pinhole projection with the camera that rendered the depth, so dots and image line up: a
      // joint 0.5 m to the side at 2.5 m lands 0.2 * fx pixels from cx.
      cairo_arc(cr, cam.cx + cam.fx * p.x() / p.z(), cam.cy + cam.fy * p.y() / p.z(), 3.0, 0, 2 * M_PI);
      cairo_set_source_rgb(cr, 1, 0.9, 0);
      cairo_fill(cr);
    }
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_font_size(cr, 14);
    cairo_move_to(cr, 8, 20);
    cairo_show_text(cr, (std::to_string(frame) + ": " + script.steps()[script.stepAt(frame)].name).c_str());
    cairo_destroy(cr);
    const cairo_status_t st = cairo_surface_write_to_png(surface, argv[3]);
    cairo_surface_destroy(surface);
    if (st != CAIRO_STATUS_SUCCESS)
    {
      std::fprintf(stderr, "%s: %s\n", argv[3], cairo_status_to_string(st));
      return 1;
    }
  }
  catch (const std::exception& e)
  {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
