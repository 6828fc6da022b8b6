#include "platform/x11/x11_backend.hpp"
// OpenCV before Xlib, whose macros clash with its names.
#include <opencv2/imgproc.hpp>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>
#include <iterator>
#include <mutex>
#include <set>

#include "platform/x11/x11_connection.hpp"

namespace veltrane::x11 {

namespace {

constexpr const char* kGameTitles[] = {"Endfield", "终末地"};

// A shared-memory segment that XShmGetImage fills; kept between captures and
// grown when a larger window comes.
class ShmSegment {
 public:
  ~ShmSegment() { release(); }

  bool ensure(Display* display, std::size_t bytes) {
    if (attached_ && capacity_ >= bytes) return true;
    release();
    display_ = display;
    info_ = {};
    info_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (info_.shmid < 0) return false;
    void* addr = shmat(info_.shmid, nullptr, 0);
    // Marked for removal at once: the segment vanishes with its last user,
    // also when this process is killed.
    shmctl(info_.shmid, IPC_RMID, nullptr);
    if (addr == reinterpret_cast<void*>(-1)) return false;
    info_.shmaddr = static_cast<char*>(addr);
    info_.readOnly = False;
    ErrorTrap trap(display);
    XShmAttach(display, &info_);
    if (trap.failed()) {
      shmdt(info_.shmaddr);
      info_ = {};
      return false;
    }
    attached_ = true;
    capacity_ = bytes;
    return true;
  }

  XShmSegmentInfo* info() { return &info_; }

  void release() {
    if (!attached_) return;
    ErrorTrap trap(display_);
    XShmDetach(display_, &info_);
    XSync(display_, False);
    shmdt(info_.shmaddr);
    info_ = {};
    attached_ = false;
    capacity_ = 0;
  }

 private:
  Display* display_ = nullptr;
  XShmSegmentInfo info_{};
  bool attached_ = false;
  std::size_t capacity_ = 0;
};

struct PixmapGuard {
  Display* display;
  Pixmap pixmap;
  ~PixmapGuard() {
    if (pixmap != None) XFreePixmap(display, pixmap);
  }
};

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

class X11WindowAccess final : public WindowAccess {
 public:
  explicit X11WindowAccess(const std::string& name) : display_(open_display(name)) {
    if (!display_) throw PlatformError("cannot open the X display");
    Display* d = display_.get();
    net_wm_name_ = XInternAtom(d, "_NET_WM_NAME", False);
    utf8_string_ = XInternAtom(d, "UTF8_STRING", False);
    int event_base = 0;
    int error_base = 0;
    composite_ = XCompositeQueryExtension(d, &event_base, &error_base);
    if (composite_) {
      int major = 0;
      int minor = 2;
      composite_ = XCompositeQueryVersion(d, &major, &minor) && (major > 0 || minor >= 2);
    }
    shm_ = XShmQueryExtension(d);
  }

  std::optional<WindowHandle> find_game_window() override {
    std::lock_guard lock(mutex_);
    // One walk for both titles: the first window of each, "Endfield" first.
    std::optional<Window> found[std::size(kGameTitles)];
    find_titled(DefaultRootWindow(display_.get()), found);
    for (const auto& w : found) {
      if (w) return WindowHandle{*w};
    }
    return std::nullopt;
  }

  std::optional<ScreenPoint> get_game_rect() override {
    const auto window = find_game_window();
    if (!window) return std::nullopt;
    std::lock_guard lock(mutex_);
    Display* d = display_.get();
    ErrorTrap trap(d);
    int x = 0;
    int y = 0;
    Window child = None;
    const bool same_screen =
        XTranslateCoordinates(d, static_cast<Window>(window->value), DefaultRootWindow(d), 0, 0, &x, &y, &child);
    if (trap.failed() || !same_screen) return std::nullopt;
    return ScreenPoint{x, y};
  }

  BgrImage capture_window_bg(std::optional<WindowHandle> window) override {
    if (!window || window->value == 0 || !composite_) return {};
    std::lock_guard lock(mutex_);
    Display* d = display_.get();
    const auto win = static_cast<Window>(window->value);
    ErrorTrap trap(d);

    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(d, win, &attrs) || trap.failed()) return {};
    if (attrs.map_state != IsViewable || attrs.width <= 0 || attrs.height <= 0) return {};

    // Named anew at every capture: a resize gives the window a new buffer.
    PixmapGuard pixmap{d, name_pixmap(win)};
    if (pixmap.pixmap == None) return {};
    Window root = None;
    int px = 0;
    int py = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned border = 0;
    unsigned depth = 0;
    if (!XGetGeometry(d, pixmap.pixmap, &root, &px, &py, &width, &height, &border, &depth) || trap.failed() ||
        width == 0 || height == 0)
      return {};

    ImageGuard image;
    if (shm_ && !shm_segment_.ensure(d, std::size_t{width} * height * 4)) shm_ = false;  // e.g. a remote display
    if (shm_) {
      image.image = XShmCreateImage(d, attrs.visual, depth, ZPixmap, nullptr, shm_segment_.info(), width, height);
      if (image.image) {
        image.shm_data = true;
        image.image->data = shm_segment_.info()->shmaddr;
        if (std::size_t(image.image->bytes_per_line) * height > std::size_t{width} * height * 4 ||
            !XShmGetImage(d, pixmap.pixmap, image.image, 0, 0, AllPlanes) || trap.failed()) {
          return {};
        }
      }
    } else {
      image.image = XGetImage(d, pixmap.pixmap, 0, 0, width, height, AllPlanes, ZPixmap);
      if (trap.failed()) return {};
    }
    if (!image.image || !is_bgrx(image.image, attrs.visual)) return {};

    const cv::Mat bgrx(int(height), int(width), CV_8UC4, image.image->data, std::size_t(image.image->bytes_per_line));
    BgrImage result;
    try {
      cv::cvtColor(bgrx, result, cv::COLOR_BGRA2BGR);
    } catch (const cv::Exception&) {
      return {};
    }
    return result;
  }

 private:
  // Redirects the window once (automatic redirection keeps it on screen as
  // before and gives it an off-screen buffer that holds its contents while
  // covered) and names that buffer; None when the window has none to give.
  // A window id seen before may belong to a new window by now, so a failed
  // naming redirects once more.
  Pixmap name_pixmap(Window win) {
    Display* d = display_.get();
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!redirected_.count(win)) {
        // A compositor's redirection serves as well, so a refusal is no failure.
        ErrorTrap redirect_trap(d);
        XCompositeRedirectWindow(d, win, CompositeRedirectAutomatic);
        redirect_trap.failed();
        redirected_.insert(win);
      }
      ErrorTrap trap(d);
      const Pixmap pixmap = XCompositeNameWindowPixmap(d, win);
      if (!trap.failed()) return pixmap;
      redirected_.erase(win);
    }
    return None;
  }

  std::optional<std::string> title_of(Window w) {
    Display* d = display_.get();
    ErrorTrap trap(d);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, net_wm_name_, 0, 1024, False, utf8_string_, &type, &format, &count, &after,
                           &data) == Success) {
      std::unique_ptr<unsigned char, XFreeDeleter> owned(data);
      if (type == utf8_string_ && format == 8 && data)
        return std::string(reinterpret_cast<const char*>(data), count);
    }
    XTextProperty property{};
    if (XGetWMName(d, w, &property) && property.value) {
      std::unique_ptr<unsigned char, XFreeDeleter> owned(property.value);
      char** list = nullptr;
      int n = 0;
      if (Xutf8TextPropertyToTextList(d, &property, &list, &n) >= Success && list) {
        std::string title = n > 0 && list[0] ? list[0] : "";
        XFreeStringList(list);
        return title;
      }
    }
    return std::nullopt;
  }

  // Depth first, top of the stacking order first; frames are searched too,
  // so a client reparented by a window manager is found as well. Stops once
  // the first title is found.
  void find_titled(Window w, std::optional<Window> (&found)[std::size(kGameTitles)]) {
    Display* d = display_.get();
    if (w != DefaultRootWindow(d)) {
      if (const auto t = title_of(w)) {
        for (std::size_t i = 0; i < std::size(kGameTitles); ++i) {
          if (!found[i] && *t == kGameTitles[i]) found[i] = w;
        }
      }
    }
    ErrorTrap trap(d);
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return;
    std::unique_ptr<Window, XFreeDeleter> owned(children);
    for (unsigned i = count; i-- > 0 && !found[0];) find_titled(children[i], found);
  }

  std::mutex mutex_;
  DisplayPtr display_;
  Atom net_wm_name_ = None;
  Atom utf8_string_ = None;
  bool composite_ = false;
  bool shm_ = false;
  ShmSegment shm_segment_;
  std::set<Window> redirected_;
};

}  // namespace

std::unique_ptr<WindowAccess> make_window_access(const std::string& display) {
  return std::make_unique<X11WindowAccess>(display);
}

}  // namespace veltrane::x11
