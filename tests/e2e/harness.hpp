#pragma once
// End-to-end harness: a private X server with a window manager, child
// processes, synthetic input through XTest, captures of the screen, and the
// practice board's state file.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

namespace e2e {

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
  int cx() const { return x + w / 2; }
  int cy() const { return y + h / 2; }
};

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A child process; stopped (SIGTERM, then SIGKILL) when destroyed.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
        const std::filesystem::path& cwd, const std::filesystem::path& log);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  int pid() const { return pid_; }
  bool alive();
  // SIGTERM, waits up to `grace`, then SIGKILL. Gives the exit status.
  int stop(std::chrono::milliseconds grace = std::chrono::milliseconds(5000));
  void signal(int sig);

 private:
  int pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

// Xvfb on a free display (-displayfd) with openbox, and one Xlib connection
// of the harness to it.
class XSession {
 public:
  XSession(int width, int height);
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  const std::string& display() const { return display_; }
  std::map<std::string, std::string> env() const;

  // A top-level client window with exactly this title (_NET_WM_NAME or WM_NAME).
  std::optional<unsigned long> find_window(const std::string& title,
                                           std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
  bool window_exists(const std::string& title);
  // The window's inside in root coordinates.
  Box window_box(unsigned long window);
  // The window with the frame a window manager put around it, in root
  // coordinates (the window itself when it has no frame).
  Box frame_box(unsigned long window);
  void move_window(unsigned long window, int x, int y);
  // Raises the window over every other one (and gives it the focus), as a
  // click on it or a task bar does: through the window manager
  // (_NET_ACTIVE_WINDOW), and a plain raise besides.
  void raise_window(unsigned long window);

  // The screen's pixels (blue, green, red) in the box.
  cv::Mat capture(const Box& box);

  // Writes the whole screen as a picture (for diagnosing a failed test).
  void save_screen(const std::filesystem::path& png);

  // A screen point that no window covers: where the pointer rests between
  // actions of the test.
  std::pair<int, int> park_point() const { return {width_ - 10, height_ - 10}; }

  void move_pointer(int x, int y);
  void press();
  void release();
  void click(int x, int y);
  void drag(int x0, int y0, int x1, int y1);
  std::pair<int, int> pointer();
  // Whether the server holds the left button down (for any client).
  bool left_button_down();
  // Asks the window to close, as its title bar's close button does
  // (WM_DELETE_WINDOW).
  void close_window(unsigned long window);
  // Types one key by its keysym name ("b", "Return", "Escape", "space") into
  // whichever window has the focus.
  void type_key(const std::string& keysym);
  // A small window of the harness itself, mapped and focused: "another
  // application" for typed keys.
  void focus_own_window();
  // Gives the focus to this window.
  void focus_window(unsigned long window);

  // The text DPI the desktop asks of programs started from now on: the
  // Xft.dpi resource of the screen (as `xrdb` sets it).
  void set_xft_dpi(int dpi);

 private:
  void sync();
  std::string display_;
  int width_ = 0, height_ = 0;
  void* dpy_ = nullptr;
  unsigned long own_window_ = 0;
  std::optional<Child> xvfb_, wm_;
  TempDir logs_;
};

// Waits until `ready` holds, polling; gives false after `timeout`.
bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds timeout,
                std::chrono::milliseconds poll = std::chrono::milliseconds(50));

std::int64_t now_ms();

// The programs under test: those of the build, or, when VELTRANE_E2E_WINDOWS_DIR
// names an unpacked Windows zip, its practice-board.exe and veltrane.exe,
// run under Wine (in the Wine prefix of the environment).
bool under_wine();
std::filesystem::path board_exe();
std::filesystem::path app_exe();
// The command line that runs `exe` with `args` (through wine where needed).
std::vector<std::string> command(const std::filesystem::path& exe, std::vector<std::string> args = {});

// What a scan did to the board (from its state's events), and the floor that
// the scan's fixed waits add up to for it: 0.01 s per row capture, click and
// speed per gold cell, click + 0.4 s + move per lock, 1.65 s per drag.
struct TimelineFloor {
  int opens = 0, locks = 0, drags = 0;
  double seconds = 0;
};
TimelineFloor timeline_floor(const nlohmann::json& state, double speed);

// The board's state file, or nothing while it is not (yet) valid JSON.
std::optional<nlohmann::json> read_state(const std::filesystem::path& file);

// The main window of the program: its start button (found by its green) and
// the four calibration buttons below it (found as the framed boxes between the
// start button and the log pane), in the order 基质框选, 框选识别区, 校准网格, 校准锁定键.
struct MainWindow {
  unsigned long window = 0;
  Box box;
  Box start_button;
  std::vector<Box> calibration_buttons;
};
std::optional<MainWindow> locate_main_window(XSession& x, const std::string& title);

// Clicks the start button and moves the pointer out of the way; then waits
// until the button has looked busy and idle again (a scan too short to be seen
// busy counts as ended after a short while). Gives false on timeout.
bool run_scan(XSession& x, const MainWindow& main, std::chrono::milliseconds timeout);
// The same, doing `midway` once, on this thread, `after` the start.
bool run_scan(XSession& x, const MainWindow& main, std::chrono::milliseconds timeout, std::chrono::milliseconds after,
              const std::function<void()>& midway);

// Clicks the start button and parks the pointer; gives the button's idle look.
cv::Mat click_start(XSession& x, const MainWindow& main);

// The mean absolute difference of two pictures per colour channel (255 when
// their sizes differ): how much a button's look has changed.
double mean_difference(const cv::Mat& a, const cv::Mat& b);

// Whether a red line of the log pane reads as holding `text` (the program's
// own OCR engine reads the red text bands of the main window).
bool log_pane_shows(XSession& x, const MainWindow& main, const std::string& text);

}  // namespace e2e
