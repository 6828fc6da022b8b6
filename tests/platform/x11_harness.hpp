#pragma once
// Processes that the X11 platform tests run: their own Xvfb, a window
// manager, test windows. Every child is ended when its owner goes.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace veltrane::test {

// A child process, optionally with its standard output on a pipe.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
               bool capture_stdout = false);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line of output that starts with `prefix`, waiting at most
  // `timeout`; nothing on time-out or end of output.
  std::optional<std::string> wait_line(const std::string& prefix,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Every complete line received within `quiet` of silence.
  std::vector<std::string> drain(std::chrono::milliseconds quiet = std::chrono::milliseconds(200));
  // Waits for the process to end; its exit status, or -1.
  int wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void kill_now();
  pid_t pid() const { return pid_; }

 private:
  bool read_more(std::chrono::milliseconds timeout);
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string buffer_;
  bool exited_ = false;
};

// An Xvfb server of its own, started with -noreset and Composite on a free
// display number.
class Xvfb {
 public:
  struct Options {
    bool composite = true;
    bool damage = true;
    // In an IPC namespace of its own, where it cannot attach our
    // shared-memory segments (as for a program run in a sandbox).
    bool own_ipc_namespace = false;
  };
  explicit Xvfb(int width = 1280, int height = 1024) : Xvfb(width, height, Options{}) {}
  Xvfb(int width, int height, const Options& options);
  const std::string& name() const { return name_; }
  // The server's process.
  pid_t pid() const { return server_->pid(); }
  // KEY=VALUE settings that point a child at this server.
  std::vector<std::string> env() const { return {"DISPLAY=" + name_}; }

 private:
  std::string name_;
  std::optional<ChildProcess> server_;
};

// Openbox on a server, returned once it manages the screen.
class WindowManager {
 public:
  explicit WindowManager(const Xvfb& server);

 private:
  std::optional<ChildProcess> wm_;
};

// Runs a program to its end with the server's DISPLAY; its exit status.
int run_on(const Xvfb& server, const std::vector<std::string>& argv);
// Runs a program to its end; its exit status.
int run_local(const std::vector<std::string>& argv);

// A test window (x11_test_window) on a server; ready once painted.
class TestWindow {
 public:
  struct Options {
    std::string title = "Endfield";
    int x = 0;
    int y = 0;
    int width = 320;
    int height = 200;
    bool wm_name_only = false;
    std::string solid;  // RRGGBB, else the pattern
    bool paint_once = false;  // never repaints after its first paint
  };
  TestWindow(const Xvfb& server, const Options& options);
  unsigned long id() const { return id_; }
  ChildProcess& process() { return process_; }

 private:
  ChildProcess process_;
  unsigned long id_ = 0;
};

}  // namespace veltrane::test
