#pragma once
// The game window redirected off screen (Composite), and the repaints it owes
// before its off-screen buffer can be trusted.
//
// Redirecting a window gives it a buffer that starts as a copy of the screen,
// so where another window covered it the buffer holds that other window; the
// server sends the client Expose events for those parts, and they are right
// only once the client has repainted them. We select Expose on the window as
// well, so we learn what was exposed, and follow the client's drawing with a
// Damage object until it has covered every exposed part.
//
// All state here belongs to one window; a window id can be given to a new
// window once the old one is gone, so the state is dropped when the window's
// DestroyNotify comes (and by the caller when the server says the window is
// not what we think it is).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <chrono>
#include <optional>
#include <vector>
#include <string>

namespace veltrane::x11 {

class RedirectedWindow {
 public:
  // How long a capture waits for the client to repaint what was exposed.
  static constexpr std::chrono::milliseconds kRepaintTimeout{2000};
  // Without the Damage extension repaints cannot be seen: a capture then
  // waits this long after an exposure instead.
  static constexpr std::chrono::milliseconds kSettleWithoutDamage{200};

  explicit RedirectedWindow(Display* display);
  ~RedirectedWindow();
  RedirectedWindow(const RedirectedWindow&) = delete;
  RedirectedWindow& operator=(const RedirectedWindow&) = delete;

  // Composite 0.2 or later is there (needed for naming a window's buffer).
  bool composite() const { return composite_; }

  // The window whose state is kept, if any.
  std::optional<Window> window() const { return window_; }

  // How many times follow has started following a window: a picture taken
  // at another count may be of another window, though under the same id.
  unsigned long follows() const { return follows_; }

  // Makes `w` the window followed: selects its exposure and structure events,
  // starts following its drawing and redirects it. The window followed before
  // is let go. Gives false, with the reason in `why`, when `w` is gone.
  bool follow(Window w, std::string& why);

  // Undoes what follow did, as far as the window is still there (its id may
  // belong to another window by now), and drops the state kept for it.
  void let_go();

  // Waits for the server and reads the events that came: exposures, drawing,
  // the window's end.
  void sync();

  // Asks the window followed to draw these parts of it (window coordinates)
  // again, and counts them as exposed, so that the next capture waits for
  // that. What the server itself did to the window until now is taken first:
  // laying open a part that another window covered when the window was
  // redirected damages it, which is no drawing of the client's.
  void expose_again(const std::vector<XRectangle>& parts);

  // Waits, at most until kRepaintTimeout after the exposure, until every
  // exposed part has been repainted. Gives false, with the reason in `why`,
  // when it has not.
  bool wait_repainted(std::string& why);

 private:
  void read_events();
  void handle(XEvent& event);
  void take_damage();
  // Drops the state without a word to the server: the window is gone.
  void forget();
  bool pending_empty() const;
  void clear_pending();

  Display* display_;
  bool composite_ = false;
  bool damage_ = false;  // Damage and XFixes 2 are there
  int damage_event_base_ = 0;

  std::optional<Window> window_;
  unsigned long follows_ = 0;
  Damage damage_object_ = None;
  XID damage_parts_ = None;  // an XFixes region the damage is moved into
  bool damage_notified_ = false;
  Region pending_ = nullptr;  // exposed and not yet repainted
  std::chrono::steady_clock::time_point exposed_at_{};
};

}  // namespace veltrane::x11
