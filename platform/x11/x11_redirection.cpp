#include "platform/x11/x11_redirection.hpp"

#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <memory>

#include "platform/x11/x11_connection.hpp"

namespace veltrane::x11 {

RedirectedWindow::RedirectedWindow(Display* display) : display_(display), pending_(XCreateRegion()) {
  int event_base = 0;
  int error_base = 0;
  if (XCompositeQueryExtension(display, &event_base, &error_base)) {
    int major = 0;
    int minor = 2;
    composite_ = XCompositeQueryVersion(display, &major, &minor) && (major > 0 || minor >= 2);
  }
  int fixes_event = 0;
  int fixes_error = 0;
  int damage_error = 0;
  if (XFixesQueryExtension(display, &fixes_event, &fixes_error) &&
      XDamageQueryExtension(display, &damage_event_base_, &damage_error)) {
    // Both must be told the version we speak before their first request.
    int fixes_major = 2;
    int fixes_minor = 0;
    int damage_major = 1;
    int damage_minor = 1;
    damage_ = XFixesQueryVersion(display, &fixes_major, &fixes_minor) && fixes_major >= 2 &&
              XDamageQueryVersion(display, &damage_major, &damage_minor);
  }
  if (damage_) damage_parts_ = XFixesCreateRegion(display, nullptr, 0);
}

RedirectedWindow::~RedirectedWindow() {
  // The connection closes after this: the server drops the redirection, the
  // Damage object and the region with it.
  XDestroyRegion(pending_);
}

bool RedirectedWindow::follow(Window w, std::string& why) {
  let_go();
  Display* d = display_;
  {
    ErrorTrap trap(d);
    XSelectInput(d, w, ExposureMask | StructureNotifyMask);
    Damage damage = None;
    if (damage_) {
      damage = XDamageCreate(d, w, XDamageReportNonEmpty);
      // What was drawn before is no repaint: only damage from here on counts.
      XDamageSubtract(d, damage, None, None);
    }
    if (trap.failed()) {
      why = "无法跟随窗口 " + hex_id(w) + ": " + trap.describe();
      return false;
    }
    window_ = w;
    ++follows_;
    damage_object_ = damage;
    damage_notified_ = false;
  }
  {
    // Automatic redirection keeps the window on screen as before and gives
    // it an off-screen buffer that holds its contents while covered. A
    // compositor's redirection serves as well, so a refusal is no failure.
    ErrorTrap trap(d);
    XCompositeRedirectWindow(d, w, CompositeRedirectAutomatic);
    trap.failed();
  }
  // The exposures the redirection caused are queued by now.
  read_events();
  return true;
}

void RedirectedWindow::forget() {
  window_.reset();
  damage_object_ = None;
  damage_notified_ = false;
  clear_pending();
}

void RedirectedWindow::clear_pending() {
  XDestroyRegion(pending_);
  pending_ = XCreateRegion();
}

void RedirectedWindow::let_go() {
  if (!window_) return;
  Display* d = display_;
  ErrorTrap trap(d);  // the window may be gone by now
  XCompositeUnredirectWindow(d, *window_, CompositeRedirectAutomatic);
  if (damage_object_ != None) XDamageDestroy(d, damage_object_);
  XSelectInput(d, *window_, NoEventMask);
  trap.failed();
  forget();
}

void RedirectedWindow::sync() {
  XSync(display_, False);
  read_events();
}

void RedirectedWindow::read_events() {
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    handle(event);
  }
  take_damage();
}

void RedirectedWindow::handle(XEvent& event) {
  if (!window_) return;
  if (damage_ && event.type == damage_event_base_ + XDamageNotify) {
    if (reinterpret_cast<const XDamageNotifyEvent&>(event).damage == damage_object_) damage_notified_ = true;
    return;
  }
  switch (event.type) {
    case Expose:
      if (event.xexpose.window != *window_) return;
      if (pending_empty()) exposed_at_ = std::chrono::steady_clock::now();
      {
        XRectangle rect{short(event.xexpose.x), short(event.xexpose.y), (unsigned short)(event.xexpose.width),
                        (unsigned short)(event.xexpose.height)};
        XUnionRectWithRegion(&rect, pending_, pending_);
      }
      return;
    case DestroyNotify:
      // The id may be given to another window from now on.
      if (event.xdestroywindow.window == *window_) forget();
      return;
    default:
      return;
  }
}

// Moves what the window has drawn since the last look out of the Damage
// object (which arms it for the next notification) and counts it against
// what is still to be repainted.
void RedirectedWindow::take_damage() {
  if (!damage_notified_ || !window_) return;
  damage_notified_ = false;
  Display* d = display_;
  if (pending_empty()) {
    XDamageSubtract(d, damage_object_, None, None);
    return;
  }
  XDamageSubtract(d, damage_object_, None, damage_parts_);
  int count = 0;
  std::unique_ptr<XRectangle, XFreeDeleter> rects(XFixesFetchRegion(d, damage_parts_, &count));
  if (!rects) return;
  Region drawn = XCreateRegion();
  for (int i = 0; i < count; ++i) XUnionRectWithRegion(&rects.get()[i], drawn, drawn);
  XSubtractRegion(pending_, drawn, pending_);
  XDestroyRegion(drawn);
}

void RedirectedWindow::expose_again(const std::vector<XRectangle>& parts) {
  if (!window_ || parts.empty()) return;
  sync();
  ErrorTrap trap(display_);
  for (const XRectangle& r : parts) XClearArea(display_, *window_, r.x, r.y, r.width, r.height, True);
  XFlush(display_);
  trap.failed();
}

bool RedirectedWindow::pending_empty() const { return XEmptyRegion(pending_); }

bool RedirectedWindow::wait_repainted(std::string& why) {
  using clock = std::chrono::steady_clock;
  if (!window_ || pending_empty()) return true;
  if (!damage_) {
    const auto settled = exposed_at_ + kSettleWithoutDamage;
    while (clock::now() < settled) {
      poll(nullptr, 0, int(std::chrono::ceil<std::chrono::milliseconds>(settled - clock::now()).count()));
    }
    clear_pending();
    return true;
  }
  const auto deadline = exposed_at_ + kRepaintTimeout;
  while (!pending_empty()) {
    const auto now = clock::now();
    if (now >= deadline) {
      XRectangle box{};
      XClipBox(pending_, &box);
      why = "窗口 " + hex_id(*window_) + " 在 " + std::to_string(kRepaintTimeout.count()) +
            " 毫秒内没有重绘被遮挡过的部分（仍缺 " + std::to_string(box.width) + "×" + std::to_string(box.height) +
            " 于 " + std::to_string(box.x) + "," + std::to_string(box.y) + "），截图会是过时的像素";
      return false;
    }
    XFlush(display_);
    pollfd p{ConnectionNumber(display_), POLLIN, 0};
    poll(&p, 1, int(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count()));
    read_events();
  }
  return true;
}

}  // namespace veltrane::x11
