#pragma once
// Reads a drawable's pixels into a BgrImage: through a shared-memory segment
// that the server fills (MIT-SHM), or by XGetImage where the server cannot
// reach our segments (a remote display, or a program in an IPC namespace of
// its own, where XShmAttach fails).
// OpenCV before Xlib, whose macros clash with its names.
#include "base/types.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstddef>
#include <string>

namespace veltrane::x11 {

class ImageReader {
 public:
  explicit ImageReader(Display* display);
  ~ImageReader();
  ImageReader(const ImageReader&) = delete;
  ImageReader& operator=(const ImageReader&) = delete;

  // The width × height pixels at the drawable's top-left corner, as B,G,R.
  // Empty, with the reason in `why`, on failure; only 32-bit B,G,R,X pixels
  // are read.
  BgrImage read(Drawable drawable, const Visual* visual, unsigned width, unsigned height, unsigned depth,
                std::string& why);

  // The drawable's pixels at (x, y), as many as `into` holds (B,G,R), written
  // into `into` in place: a view of a part of a larger image updates that
  // part. False, with the reason in `why`, on failure.
  bool read_into(Drawable drawable, const Visual* visual, unsigned depth, int x, int y, cv::Mat& into,
                 std::string& why);

  // Whether reads still go through shared memory.
  bool shared_memory() const { return shm_; }

 private:
  bool ensure_segment(std::size_t bytes, std::string& why);
  void release_segment();
  bool read_shm(Drawable drawable, const Visual* visual, unsigned depth, int x, int y, cv::Mat& into,
                std::string& why);
  bool read_plain(Drawable drawable, const Visual* visual, int x, int y, cv::Mat& into, std::string& why);
  void give_up_shm(const std::string& reason);

  Display* display_;
  bool shm_ = false;
  XShmSegmentInfo segment_{};
  bool attached_ = false;
  std::size_t capacity_ = 0;
};

}  // namespace veltrane::x11
