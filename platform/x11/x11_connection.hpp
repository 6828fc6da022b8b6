#pragma once
// Shared Xlib plumbing: thread initialisation, the one process-wide error
// handler, scoped error traps and an owning Display handle.
#include <X11/Xlib.h>

#include <memory>
#include <string>

namespace veltrane::x11 {

// Calls XInitThreads and installs the process-wide error handler, once, before
// the first Display is opened. Xlib's default handler ends the process on any
// protocol error, which a window that vanishes between two requests causes.
void init_xlib();

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Opens the display named by `name` (the DISPLAY variable when empty);
// null when it cannot be opened.
DisplayPtr open_display(const std::string& name = {});

// Collects the protocol errors of one Display on the calling thread while it
// lives. Traps nest. Errors of other Displays or threads are not counted.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Waits for the server to handle every request sent so far, then tells
  // whether any of them failed.
  bool failed();
  unsigned char first_error_code() const { return first_error_; }

  // Called by the process-wide handler.
  static void record(Display* display, const XErrorEvent& event);

 private:
  Display* display_;
  ErrorTrap* outer_;
  int count_ = 0;
  unsigned char first_error_ = 0;
};

// Frees an Xlib-allocated block.
struct XFreeDeleter {
  void operator()(void* p) const {
    if (p) XFree(p);
  }
};

}  // namespace veltrane::x11
