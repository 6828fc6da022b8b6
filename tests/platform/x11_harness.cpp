#include "tests/platform/x11_harness.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#ifndef VELTRANE_TEST_WINDOW
#error "VELTRANE_TEST_WINDOW must name the test window program"
#endif

extern char** environ;

namespace veltrane::test {

namespace {
using Clock = std::chrono::steady_clock;

std::chrono::milliseconds remaining(Clock::time_point deadline) {
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}
}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           bool capture_stdout) {
  int fds[2] = {-1, -1};
  if (capture_stdout && pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    bool replaced = false;
    for (const auto& kv : env) {
      if (std::strncmp(*e, kv.c_str(), kv.find('=') + 1) == 0) replaced = true;
    }
    if (!replaced) environment.emplace_back(*e);
  }
  environment.insert(environment.end(), env.begin(), env.end());
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    if (capture_stdout) dup2(fds[1], STDOUT_FILENO);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
  if (capture_stdout) {
    close(fds[1]);
    out_fd_ = fds[0];
  }
}

ChildProcess::~ChildProcess() {
  kill_now();
  if (out_fd_ >= 0) close(out_fd_);
}

void ChildProcess::kill_now() {
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGTERM);
    if (wait_exit(std::chrono::seconds(3)) == -1 && !exited_) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      exited_ = true;
    }
  }
}

int ChildProcess::wait_exit(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      exited_ = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (r < 0 || Clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool ChildProcess::read_more(std::chrono::milliseconds timeout) {
  if (out_fd_ < 0) return false;
  pollfd p{out_fd_, POLLIN, 0};
  const int r = poll(&p, 1, int(timeout.count()));
  if (r <= 0) return false;
  char chunk[4096];
  const ssize_t n = read(out_fd_, chunk, sizeof chunk);
  if (n <= 0) return false;
  buffer_.append(chunk, std::size_t(n));
  return true;
}

std::optional<std::string> ChildProcess::wait_line(const std::string& prefix, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    std::size_t nl;
    while ((nl = buffer_.find('\n')) != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      if (line.rfind(prefix, 0) == 0) return line;
    }
    if (!read_more(remaining(deadline))) return std::nullopt;
  }
}

std::vector<std::string> ChildProcess::drain(std::chrono::milliseconds quiet) {
  while (read_more(quiet)) {
  }
  std::vector<std::string> lines;
  std::size_t nl;
  while ((nl = buffer_.find('\n')) != std::string::npos) {
    lines.push_back(buffer_.substr(0, nl));
    buffer_.erase(0, nl + 1);
  }
  return lines;
}

Xvfb::Xvfb(int width, int height, const Options& options) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  // The write end is inherited on purpose: Xvfb writes its display number to it.
  std::vector<std::string> argv;
  if (options.own_ipc_namespace) argv = {"unshare", "--ipc"};
  argv.insert(argv.end(), {"Xvfb", "-displayfd", std::to_string(fds[1]), "-noreset", "-nolisten", "tcp"});
  argv.insert(argv.end(), {options.composite ? "+extension" : "-extension", "Composite"});
  if (!options.damage) argv.insert(argv.end(), {"-extension", "DAMAGE"});
  argv.insert(argv.end(), {"-screen", "0", std::to_string(width) + "x" + std::to_string(height) + "x24"});
  server_.emplace(argv);
  close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  const auto deadline = Clock::now() + std::chrono::seconds(15);
  while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
    if (poll(&p, 1, int(remaining(deadline).count())) <= 0) break;
    char c[32];
    const ssize_t n = read(fds[0], c, sizeof c);
    if (n <= 0) break;
    number.append(c, std::size_t(n));
  }
  close(fds[0]);
  if (number.empty() || number.find('\n') == std::string::npos) throw std::runtime_error("Xvfb did not start");
  name_ = ":" + number.substr(0, number.find('\n'));
}

WindowManager::WindowManager(const Xvfb& server) {
  wm_.emplace(std::vector<std::string>{"openbox", "--sm-disable"}, server.env());
  Display* d = XOpenDisplay(server.name().c_str());
  if (!d) throw std::runtime_error("cannot open the test display");
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  bool managed = false;
  while (!managed && Clock::now() < deadline) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
      managed = count == 1;
      XFree(data);
    }
    if (!managed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The check window comes before openbox manages new windows, and a window
  // mapped in between may stay unmanaged: map fresh probe windows until one
  // is framed, so that the tests' windows are managed from the start.
  bool framing = false;
  while (managed && !framing && Clock::now() < deadline) {
    const Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
    XMapWindow(d, probe);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, probe, &root, &parent, &children, &count)) {
      if (children) XFree(children);
      framing = parent != root;
    }
    XDestroyWindow(d, probe);
    XSync(d, False);
  }
  XCloseDisplay(d);
  if (!framing) throw std::runtime_error("openbox did not start");
}

int run_on(const Xvfb& server, const std::vector<std::string>& argv) {
  ChildProcess p(argv, server.env());
  return p.wait_exit();
}

int run_local(const std::vector<std::string>& argv) {
  ChildProcess p(argv);
  return p.wait_exit();
}

TestWindow::TestWindow(const Xvfb& server, const Options& o)
    : process_(
          [&] {
            std::vector<std::string> argv{VELTRANE_TEST_WINDOW, "--title", o.title, "--geometry",
                                          std::to_string(o.width) + "x" + std::to_string(o.height) +
                                              (o.x < 0 ? "" : "+") + std::to_string(o.x) + (o.y < 0 ? "" : "+") +
                                              std::to_string(o.y)};
            if (o.wm_name_only) argv.emplace_back("--wm-name-only");
            if (o.paint_once) argv.emplace_back("--paint-once");
            if (!o.solid.empty()) {
              argv.emplace_back("--solid");
              argv.push_back(o.solid);
            }
            return argv;
          }(),
          server.env(), true) {
  const auto line = process_.wait_line("ready ");
  if (!line) throw std::runtime_error("the test window did not come up");
  id_ = std::stoul(line->substr(6));
}

}  // namespace veltrane::test
