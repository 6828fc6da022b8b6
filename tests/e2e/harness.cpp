#include "tests/e2e/harness.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace e2e {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

Display* as_display(void* p) { return static_cast<Display*>(p); }

std::string window_title(Display* dpy, Window w) {
  static Atom net_wm_name = XInternAtom(dpy, "_NET_WM_NAME", False);
  static Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(dpy, w, net_wm_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    if (type == utf8 && format == 8) title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
    if (!title.empty()) return title;
  }
  XTextProperty prop;
  if (XGetWMName(dpy, w, &prop) && prop.value) {
    char** list = nullptr;
    int n = 0;
    if (Xutf8TextPropertyToTextList(dpy, &prop, &list, &n) >= Success && n > 0 && list) {
      title = list[0];
      XFreeStringList(list);
    }
    XFree(prop.value);
  }
  return title;
}

std::optional<Window> find_in_tree(Display* dpy, Window w, const std::string& title) {
  XWindowAttributes attrs;
  if (XGetWindowAttributes(dpy, w, &attrs) && attrs.map_state == IsViewable && window_title(dpy, w) == title)
    return w;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned int i = 0; i < n && !found; ++i) found = find_in_tree(dpy, children[i], title);
  if (children) XFree(children);
  return found;
}

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

TempDir::TempDir() {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = fs::temp_directory_path() / ("veltrane-e2e-" + std::to_string(rd()));
    if (fs::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!std::getenv("VELTRANE_E2E_KEEP")) fs::remove_all(path_, ec);
}

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, const fs::path& cwd,
             const fs::path& log) {
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
      close(fd);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
}

Child::~Child() { stop(2000ms); }

bool Child::alive() {
  if (reaped_) return false;
  const pid_t r = waitpid(pid_, &status_, WNOHANG);
  if (r == pid_) reaped_ = true;
  return !reaped_;
}

void Child::signal(int sig) {
  if (alive()) kill(pid_, sig);
}

int Child::stop(std::chrono::milliseconds grace) {
  if (alive()) {
    kill(pid_, SIGTERM);
    if (!wait_until([this] { return !alive(); }, grace, 20ms)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
      reaped_ = true;
    }
  }
  return status_;
}

bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds timeout,
                std::chrono::milliseconds poll) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(poll);
  }
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

namespace {
fs::path windows_dir() {
  const char* dir = std::getenv("VELTRANE_E2E_WINDOWS_DIR");
  return dir && *dir ? fs::path(dir) : fs::path();
}
}  // namespace

bool under_wine() { return !windows_dir().empty(); }
fs::path board_exe() { return under_wine() ? windows_dir() / "practice-board.exe" : fs::path(E2E_BOARD_EXE); }
fs::path app_exe() { return under_wine() ? windows_dir() / "veltrane.exe" : fs::path(E2E_APP_EXE); }

std::vector<std::string> command(const fs::path& exe, std::vector<std::string> args) {
  args.insert(args.begin(), exe.string());
  if (under_wine()) args.insert(args.begin(), "wine");
  return args;
}

XSession::XSession(int width, int height) : width_(width), height_(height) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  xvfb_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                                         "-noreset", "-nolisten", "tcp"},
                std::map<std::string, std::string>{}, fs::path{}, logs_.path() / "xvfb.log");
  close(fds[1]);
  std::string number;
  pollfd pfd{fds[0], POLLIN, 0};
  const auto end = std::chrono::steady_clock::now() + 15s;
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
    if (poll(&pfd, 1, 200) > 0) {
      char buf[32];
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, static_cast<std::size_t>(n));
    }
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) throw std::runtime_error("Xvfb did not start");
  display_ = ":" + number.substr(0, number.find('\n'));
  XSetErrorHandler(ignore_x_errors);
  dpy_ = XOpenDisplay(display_.c_str());
  if (!dpy_) throw std::runtime_error("cannot open display " + display_);
  wm_.emplace(std::vector<std::string>{"openbox", "--sm-disable"}, env(), fs::path{}, logs_.path() / "openbox.log");
  Display* dpy = as_display(dpy_);
  const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
  wait_until(
      [&] {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool ok = XGetWindowProperty(dpy, DefaultRootWindow(dpy), check, 0, 1, False, XA_WINDOW, &type, &format,
                                           &count, &after, &data) == Success &&
                        count == 1;
        if (data) XFree(data);
        return ok;
      },
      10s);
}

XSession::~XSession() {
  if (dpy_) XCloseDisplay(as_display(dpy_));
  if (wm_) wm_->stop(2000ms);
  if (xvfb_) xvfb_->stop(3000ms);
}

void XSession::set_xft_dpi(int dpi) {
  Display* dpy = as_display(dpy_);
  const std::string resources = "Xft.dpi:\t" + std::to_string(dpi) + "\n";
  XChangeProperty(dpy, DefaultRootWindow(dpy), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
  sync();
}

std::map<std::string, std::string> XSession::env() const { return {{"DISPLAY", display_}}; }

void XSession::sync() { XSync(as_display(dpy_), False); }

std::optional<unsigned long> XSession::find_window(const std::string& title, std::chrono::milliseconds timeout) {
  std::optional<Window> found;
  wait_until(
      [&] {
        found = find_in_tree(as_display(dpy_), DefaultRootWindow(as_display(dpy_)), title);
        return found.has_value();
      },
      timeout, 100ms);
  return found;
}

bool XSession::window_exists(const std::string& title) {
  return find_in_tree(as_display(dpy_), DefaultRootWindow(as_display(dpy_)), title).has_value();
}

Box XSession::window_box(unsigned long window) {
  Display* dpy = as_display(dpy_);
  XWindowAttributes attrs{};
  XGetWindowAttributes(dpy, window, &attrs);
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
  return {x, y, attrs.width, attrs.height};
}

Box XSession::frame_box(unsigned long window) {
  Display* dpy = as_display(dpy_);
  Window top = window;
  for (;;) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy, top, &root, &parent, &children, &n)) break;
    if (children) XFree(children);
    if (parent == root || parent == 0) break;
    top = parent;
  }
  return window_box(top);
}

void XSession::move_window(unsigned long window, int x, int y) {
  XMoveWindow(as_display(dpy_), window, x, y);
  sync();
}

void XSession::raise_window(unsigned long window) {
  Display* dpy = as_display(dpy_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // asked for by a pager: honoured at once
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XRaiseWindow(dpy, window);
  sync();
}

cv::Mat XSession::capture(const Box& box) {
  Display* dpy = as_display(dpy_);
  // Only the part on the screen can be read (XGetImage fails on the rest);
  // what lies off the screen stays black.
  const int screen = DefaultScreen(dpy);
  const int left = std::max(box.x, 0), top = std::max(box.y, 0);
  const int right = std::min(box.x + box.w, DisplayWidth(dpy, screen));
  const int bottom = std::min(box.y + box.h, DisplayHeight(dpy, screen));
  if (box.w <= 0 || box.h <= 0) return {};
  cv::Mat out(box.h, box.w, CV_8UC3, cv::Scalar::all(0));
  if (right <= left || bottom <= top) return out;
  XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), left, top, static_cast<unsigned>(right - left),
                            static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
  if (!image) return {};
  for (int y = top; y < bottom; ++y) {
    auto* row = out.ptr<cv::Vec3b>(y - box.y);
    for (int x = left; x < right; ++x) {
      const unsigned long p = XGetPixel(image, x - left, y - top);
      row[x - box.x] = cv::Vec3b(static_cast<uchar>(p & 0xff), static_cast<uchar>((p >> 8) & 0xff),
                                 static_cast<uchar>((p >> 16) & 0xff));
    }
  }
  XDestroyImage(image);
  return out;
}

void XSession::save_screen(const fs::path& png) {
  Display* dpy = as_display(dpy_);
  const int screen = DefaultScreen(dpy);
  cv::imwrite(png.string(), capture({0, 0, DisplayWidth(dpy, screen), DisplayHeight(dpy, screen)}));
}

void XSession::move_pointer(int x, int y) {
  XTestFakeMotionEvent(as_display(dpy_), -1, x, y, 0);
  sync();
}

void XSession::press() {
  XTestFakeButtonEvent(as_display(dpy_), 1, True, 0);
  sync();
}

void XSession::release() {
  XTestFakeButtonEvent(as_display(dpy_), 1, False, 0);
  sync();
}

void XSession::click(int x, int y) {
  move_pointer(x, y);
  std::this_thread::sleep_for(30ms);
  press();
  std::this_thread::sleep_for(30ms);
  release();
}

void XSession::drag(int x0, int y0, int x1, int y1) {
  move_pointer(x0, y0);
  std::this_thread::sleep_for(50ms);
  press();
  for (int s = 1; s <= 10; ++s) {
    std::this_thread::sleep_for(20ms);
    move_pointer(x0 + (x1 - x0) * s / 10, y0 + (y1 - y0) * s / 10);
  }
  std::this_thread::sleep_for(50ms);
  release();
}

std::pair<int, int> XSession::pointer() {
  Display* dpy = as_display(dpy_);
  Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rx, &ry, &wx, &wy, &mask);
  return {rx, ry};
}

bool XSession::left_button_down() {
  Display* dpy = as_display(dpy_);
  Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rx, &ry, &wx, &wy, &mask);
  return (mask & Button1Mask) != 0;
}

void XSession::close_window(unsigned long window) {
  Display* dpy = as_display(dpy_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy, window, False, NoEventMask, &event);
  sync();
}

void XSession::type_key(const std::string& keysym) {
  Display* dpy = as_display(dpy_);
  const KeyCode code = XKeysymToKeycode(dpy, XStringToKeysym(keysym.c_str()));
  if (code == 0) throw std::runtime_error("no key for " + keysym);
  XTestFakeKeyEvent(dpy, code, True, 0);
  sync();
  std::this_thread::sleep_for(20ms);
  XTestFakeKeyEvent(dpy, code, False, 0);
  sync();
}

void XSession::focus_own_window() {
  Display* dpy = as_display(dpy_);
  if (!own_window_) {
    const int screen = DefaultScreen(dpy);
    own_window_ = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), DisplayWidth(dpy, screen) - 120,
                                      DisplayHeight(dpy, screen) - 120, 80, 80, 0, 0, 0xffffff);
    XStoreName(dpy, own_window_, "e2e typing window");
    XSelectInput(dpy, own_window_, KeyPressMask | StructureNotifyMask);
    XMapRaised(dpy, own_window_);
    sync();
    wait_until(
        [&] {
          XWindowAttributes a{};
          XGetWindowAttributes(dpy, own_window_, &a);
          return a.map_state == IsViewable;
        },
        5s);
  }
  XSetInputFocus(dpy, own_window_, RevertToPointerRoot, CurrentTime);
  sync();
}

void XSession::focus_window(unsigned long window) {
  XSetInputFocus(as_display(dpy_), window, RevertToPointerRoot, CurrentTime);
  sync();
}

std::optional<nlohmann::json> read_state(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  try {
    return nlohmann::json::parse(ss.str());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

namespace {

// The largest patch of strong green: the start button, whose style draws its
// green (#2E7D32) as a gradient.
std::optional<Box> find_green_button(const cv::Mat& image) {
  std::vector<cv::Mat> ch;
  cv::split(image, ch);
  cv::Mat other;
  cv::max(ch[0], ch[2], other);
  cv::Mat excess;
  cv::subtract(ch[1], other, excess);
  const cv::Mat mask = excess > 40;
  cv::Mat labels, stats, centroids;
  const int n = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8);
  int best = 0;
  for (int i = 1; i < n; ++i)
    if (best == 0 || stats.at<int>(i, cv::CC_STAT_AREA) > stats.at<int>(best, cv::CC_STAT_AREA)) best = i;
  if (best == 0 || stats.at<int>(best, cv::CC_STAT_AREA) < 400) return std::nullopt;
  return Box{stats.at<int>(best, cv::CC_STAT_LEFT), stats.at<int>(best, cv::CC_STAT_TOP),
             stats.at<int>(best, cv::CC_STAT_WIDTH), stats.at<int>(best, cv::CC_STAT_HEIGHT)};
}

// The framed boxes of buttons below `top`: connected regions that differ from
// the window's background and have a button's size.
std::vector<Box> find_buttons(const cv::Mat& image, int top) {
  const cv::Vec3b bg = image.at<cv::Vec3b>(image.rows - 3, 3);
  cv::Mat diff;
  cv::absdiff(image, cv::Scalar(bg[0], bg[1], bg[2]), diff);
  std::vector<cv::Mat> ch;
  cv::split(diff, ch);
  cv::Mat mask = cv::max(cv::max(ch[0], ch[1]), ch[2]) > 12;
  mask.rowRange(0, std::min(top, mask.rows)).setTo(0);
  cv::Mat labels, stats, centroids;
  const int n = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8);
  std::vector<Box> boxes;
  for (int i = 1; i < n; ++i) {
    const int w = stats.at<int>(i, cv::CC_STAT_WIDTH), h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
    if (w > 50 && w < 320 && h > 16 && h < 80)
      boxes.push_back({stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP), w, h});
  }
  // At a larger text size a button's text can be as large as a box itself:
  // a box inside another is the text of a button, not a button. And the
  // calibration buttons stand in pairs of one size side by side; a line of
  // text alone in its row (the stop hint) is none.
  const auto inside_another = [&boxes](const Box& a) {
    return std::any_of(boxes.begin(), boxes.end(), [&a](const Box& b) {
      return &a != &b && a.x >= b.x && a.y >= b.y && a.x + a.w <= b.x + b.w && a.y + a.h <= b.y + b.h;
    });
  };
  const auto has_partner = [&boxes](const Box& a) {
    return std::any_of(boxes.begin(), boxes.end(), [&a](const Box& b) {
      return &a != &b && std::abs(a.y - b.y) <= 8 && std::abs(a.w - b.w) <= 3 && std::abs(a.h - b.h) <= 3;
    });
  };
  std::vector<Box> framed;
  for (const Box& b : boxes)
    if (!inside_another(b)) framed.push_back(b);
  boxes = std::move(framed);
  std::vector<Box> paired;
  for (const Box& b : boxes)
    if (has_partner(b)) paired.push_back(b);
  boxes = std::move(paired);
  std::sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) {
    if (std::abs(a.y - b.y) > 8) return a.y < b.y;
    return a.x < b.x;
  });
  if (boxes.size() > 4) boxes.resize(4);
  return boxes;
}

}  // namespace

double mean_difference(const cv::Mat& a, const cv::Mat& b) {
  if (a.size() != b.size()) return 255;
  cv::Mat d;
  cv::absdiff(a, b, d);
  const cv::Scalar m = cv::mean(d);
  return (m[0] + m[1] + m[2]) / 3;
}

std::optional<MainWindow> locate_main_window(XSession& x, const std::string& title) {
  const auto window = x.find_window(title, 90s);
  if (!window) return std::nullopt;
  MainWindow main;
  main.window = *window;
  const bool found = wait_until(
      [&] {
        main.box = x.window_box(main.window);
        if (main.box.w < 100) return false;
        const cv::Mat image = x.capture(main.box);
        if (image.empty()) return false;
        const auto green = find_green_button(image);
        if (!green) return false;
        main.start_button = {main.box.x + green->x, main.box.y + green->y, green->w, green->h};
        main.calibration_buttons.clear();
        for (const Box& b : find_buttons(image, green->y + green->h + 4))
          main.calibration_buttons.push_back({main.box.x + b.x, main.box.y + b.y, b.w, b.h});
        return true;
      },
      20s, 200ms);
  if (!found) return std::nullopt;
  return main;
}

TimelineFloor timeline_floor(const nlohmann::json& state, double speed) {
  TimelineFloor floor;
  for (const auto& e : state["events"]) {
    floor.opens += e["kind"] == "open";
    floor.locks += e["kind"] == "lock";
    floor.drags += e["kind"] == "drag";
  }
  const int row_captures = floor.opens / 9 + 1;
  floor.seconds = row_captures * 0.01 + floor.opens * (0.01 + speed) + floor.locks * (0.01 + 0.4 + 0.01) +
                  floor.drags * 1.65;
  return floor;
}

cv::Mat click_start(XSession& x, const MainWindow& main) {
  if (under_wine()) {
    // Wine takes a click into a window it does not hold as active for the
    // activation alone: the program is made active first.
    x.focus_window(main.window);
    std::this_thread::sleep_for(300ms);
  }
  cv::Mat idle = x.capture(main.start_button);
  x.click(main.start_button.cx(), main.start_button.cy());
  // Out of the way of every window, so no hover changes the button's look.
  x.move_pointer(x.park_point().first, x.park_point().second);
  return idle;
}

bool run_scan(XSession& x, const MainWindow& main, std::chrono::milliseconds timeout) {
  return run_scan(x, main, timeout, timeout, {});
}

bool run_scan(XSession& x, const MainWindow& main, std::chrono::milliseconds timeout, std::chrono::milliseconds after,
              const std::function<void()>& midway) {
  const cv::Mat idle = click_start(x, main);
  bool busy_seen = false, done_midway = !midway;
  const auto start = std::chrono::steady_clock::now();
  return wait_until(
      [&] {
        if (!done_midway && std::chrono::steady_clock::now() - start >= after) {
          done_midway = true;
          midway();
        }
        const double d = mean_difference(x.capture(main.start_button), idle);
        if (d > 3) busy_seen = true;
        if (busy_seen) return d < 1.5;
        return std::chrono::steady_clock::now() - start > 3s;
      },
      timeout, 100ms);
}

}  // namespace e2e
