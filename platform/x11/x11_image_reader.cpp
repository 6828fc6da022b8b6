// OpenCV before Xlib, whose macros clash with its names.
#include <opencv2/imgproc.hpp>

#include "platform/x11/x11_image_reader.hpp"

#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstring>

#include "platform/x11/x11_connection.hpp"
#include "util/log.hpp"

namespace veltrane::x11 {

namespace {

constexpr const char* kLog = "x11 capture";

struct ImageGuard {
  XImage* image = nullptr;
  bool shm_data = false;
  ~ImageGuard() {
    if (!image) return;
    if (shm_data) image->data = nullptr;  // the segment is not the image's to free
    XDestroyImage(image);
  }
};

// B,G,R,X bytes in memory. The colour masks are the visual's: an image made
// by XShmCreateImage leaves its own at zero.
bool is_bgrx(const XImage* image, const Visual* visual) {
  return image->bits_per_pixel == 32 && image->byte_order == LSBFirst && visual->red_mask == 0xff0000 &&
         visual->green_mask == 0x00ff00 && visual->blue_mask == 0x0000ff;
}

// Converts the image's B,G,R,X pixels into `into`, which has the image's
// size; `into` keeps its memory, so a view of a larger image is written in
// place.
bool to_bgr(const XImage* image, const Visual* visual, cv::Mat& into, std::string& why) {
  if (!is_bgrx(image, visual)) {
    why = "像素格式不是 32 位 B,G,R,X（每像素 " + std::to_string(image->bits_per_pixel) + " 位）";
    return false;
  }
  const cv::Mat bgrx(into.rows, into.cols, CV_8UC4, image->data, std::size_t(image->bytes_per_line));
  try {
    cv::cvtColor(bgrx, into, cv::COLOR_BGRA2BGR);
  } catch (const cv::Exception& e) {
    why = std::string("颜色转换失败: ") + e.what();
    return false;
  }
  return true;
}

}  // namespace

ImageReader::ImageReader(Display* display) : display_(display) { shm_ = XShmQueryExtension(display); }

ImageReader::~ImageReader() { release_segment(); }

BgrImage ImageReader::read(Drawable drawable, const Visual* visual, unsigned width, unsigned height, unsigned depth,
                           std::string& why) {
  BgrImage image(int(height), int(width), CV_8UC3);
  if (!read_into(drawable, visual, depth, 0, 0, image, why)) return {};
  return image;
}

bool ImageReader::read_into(Drawable drawable, const Visual* visual, unsigned depth, int x, int y, cv::Mat& into,
                            std::string& why) {
  if (into.empty() || into.type() != CV_8UC3) {
    why = "没有可写入的图像";
    return false;
  }
  if (shm_) {
    std::string shm_why;
    if (read_shm(drawable, visual, depth, x, y, into, shm_why)) return true;
    // A plain read may work where shared memory failed: if it does, the
    // fault was the segment's, and later reads go without it.
    if (!read_plain(drawable, visual, x, y, into, why)) return false;
    if (shm_) give_up_shm(shm_why);
    return true;
  }
  return read_plain(drawable, visual, x, y, into, why);
}

bool ImageReader::read_shm(Drawable drawable, const Visual* visual, unsigned depth, int x, int y, cv::Mat& into,
                           std::string& why) {
  const auto width = unsigned(into.cols);
  const auto height = unsigned(into.rows);
  const std::size_t bytes = std::size_t{width} * height * 4;
  if (!ensure_segment(bytes, why)) {
    give_up_shm(why);
    return false;
  }
  ImageGuard image;
  image.image = XShmCreateImage(display_, const_cast<Visual*>(visual), depth, ZPixmap, nullptr, &segment_, width,
                                height);
  if (!image.image) {
    why = "XShmCreateImage 失败";
    return false;
  }
  image.shm_data = true;
  image.image->data = segment_.shmaddr;
  if (std::size_t(image.image->bytes_per_line) * height > capacity_) {
    why = "每行 " + std::to_string(image.image->bytes_per_line) + " 字节，超出共享内存段";
    return false;
  }
  ErrorTrap trap(display_);
  const bool read = XShmGetImage(display_, drawable, image.image, x, y, AllPlanes);
  if (!read || trap.failed_by_reply()) {
    why = "XShmGetImage 失败: " + trap.describe();
    return false;
  }
  return to_bgr(image.image, visual, into, why);
}

bool ImageReader::read_plain(Drawable drawable, const Visual* visual, int x, int y, cv::Mat& into, std::string& why) {
  ErrorTrap trap(display_);
  ImageGuard image;
  image.image = XGetImage(display_, drawable, x, y, unsigned(into.cols), unsigned(into.rows), AllPlanes, ZPixmap);
  if (!image.image || trap.failed_by_reply()) {
    why = "XGetImage 失败: " + trap.describe();
    return false;
  }
  return to_bgr(image.image, visual, into, why);
}

void ImageReader::give_up_shm(const std::string& reason) {
  release_segment();
  shm_ = false;
  log::warning(kLog, "共享内存截图 (MIT-SHM) 不可用，改用 XGetImage: " + reason);
}

// A segment is kept between reads and grown when a larger drawable comes.
bool ImageReader::ensure_segment(std::size_t bytes, std::string& why) {
  if (attached_ && capacity_ >= bytes) return true;
  release_segment();
  segment_ = {};
  segment_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (segment_.shmid < 0) {
    why = std::string("shmget 失败: ") + std::strerror(errno);
    return false;
  }
  void* addr = shmat(segment_.shmid, nullptr, 0);
  const int attach_errno = errno;
  if (addr == reinterpret_cast<void*>(-1)) {
    shmctl(segment_.shmid, IPC_RMID, nullptr);
    segment_ = {};
    why = std::string("shmat 失败: ") + std::strerror(attach_errno);
    return false;
  }
  segment_.shmaddr = static_cast<char*>(addr);
  segment_.readOnly = False;
  ErrorTrap trap(display_);
  XShmAttach(display_, &segment_);
  const bool failed = trap.failed();
  // Marked for removal once the server holds it: the segment vanishes with
  // its last user, also when this process is killed.
  shmctl(segment_.shmid, IPC_RMID, nullptr);
  if (failed) {
    shmdt(segment_.shmaddr);
    segment_ = {};
    why = "X 服务器无法连接共享内存段 (XShmAttach: " + trap.describe() + ")";
    return false;
  }
  attached_ = true;
  capacity_ = bytes;
  return true;
}

void ImageReader::release_segment() {
  if (!attached_) return;
  ErrorTrap trap(display_);
  XShmDetach(display_, &segment_);
  trap.failed();
  shmdt(segment_.shmaddr);
  segment_ = {};
  attached_ = false;
  capacity_ = 0;
}

}  // namespace veltrane::x11
