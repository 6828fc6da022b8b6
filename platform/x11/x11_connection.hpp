#pragma once
// Shared Xlib plumbing: thread initialisation, the process-wide error handler,
// scoped error traps and an owning Display handle.
#include <X11/Xlib.h>

#include <memory>
#include <string>

namespace veltrane::x11 {

// Calls XInitThreads and installs the process-wide error handler, once, before
// the first Display is opened. Xlib's default handler ends the process on any
// protocol error, which a window that vanishes between two requests causes.
void init_xlib();

// Takes the handling of a lost connection (the X server gone, its socket
// closed) over from whoever set it last: Qt's X plugin sets a handler that
// ends the process with exit(), from whichever thread noticed, while other
// threads run on. Ours marks the display lost and lets the call that noticed
// return a failure; a display opened by open_display never ends the process
// (its exit handler returns, and gives back the lock Xlib keeps on the
// display for the noticing thread, so that other threads can still call on
// it and fail at once). A lost display that is not ours goes on to the
// handler ours displaced; one of ours being closed is still ours. Call after
// QApplication is made; again is harmless.
void take_over_io_errors();

// Whether the connection of `display` was lost. Every later call on it fails
// at once; the backend's callers treat it as a failed request.
bool display_lost(Display* display);

// Closes a display opened by open_display.
struct DisplayCloser {
  void operator()(Display* d) const;
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Opens the display named by `name` (the DISPLAY variable when empty);
// null when it cannot be opened. Protocol errors on it that no trap takes
// are dropped.
DisplayPtr open_display(const std::string& name = {});

// The message for a display that open_display could not open.
std::string cannot_open_display(const std::string& name);

// A window id as the X tools print it ("0x2000001"), for log lines.
std::string hex_id(XID id);

// Collects the protocol errors of one Display on the calling thread while it
// lives. Traps nest. Errors of other Displays or threads are not counted.
//
// Xlib has one error handler per process, and other code (Qt's X plugin
// among it) installs its own over ours. So each trap puts ours back in place
// as it starts; the handler it displaces still gets the errors of every
// display that is not ours.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Waits for the server to handle every request sent so far, then tells
  // whether any of them failed; true also once the connection is lost.
  bool failed();
  // The same without waiting, for right after a call that waited for the
  // server's reply: errors come in the order of the requests, so every
  // request up to that one has been answered. Saves a round trip.
  bool failed_by_reply() const;
  // The first error's code (BadWindow, BadMatch, ...), 0 while none came.
  unsigned char first_error_code() const { return first_error_; }
  // The first error in words, for a log line ("BadMatch (invalid parameter
  // attributes) (request 142.2)").
  std::string describe() const;

  // Called by the process-wide handler; false when no trap of this thread
  // watches `display`.
  static bool record(Display* display, const XErrorEvent& event);

 private:
  Display* display_;
  ErrorTrap* outer_;
  int count_ = 0;
  unsigned char first_error_ = 0;
  unsigned char first_request_ = 0;
  unsigned char first_minor_ = 0;
};

// Frees an Xlib-allocated block.
struct XFreeDeleter {
  void operator()(void* p) const {
    if (p) XFree(p);
  }
};

}  // namespace veltrane::x11
