// The X server killed in the middle of a scan: the program ends by itself,
// with a status of its own choosing and not by a signal, its log says why, and
// the scan's record ends with whole rows. Repeated, since the crash it guards
// against came from two threads racing to exit().
//
// Each trial runs in a child process of the test: once its X server is gone,
// the harness's own connection to it could only end that process (Xlib's
// default), so the child reports and ends without closing anything.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/e2e/desktop.hpp"

namespace {

using namespace e2e;

// The pids of this process's children running `name`.
std::vector<int> children_named(const std::string& name) {
  std::vector<int> pids;
  DIR* proc = opendir("/proc");
  if (!proc) return pids;
  while (dirent* entry = readdir(proc)) {
    const int pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // pid (comm) state ppid ...
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string comm = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    int ppid = 0;
    rest >> state >> ppid;
    if (ppid == getpid() && comm == name) pids.push_back(pid);
  }
  closedir(proc);
  return pids;
}

std::vector<Item> fitting_gold(int count) {
  std::vector<Item> items;
  for (int i = 0; i < count; ++i) items.push_back(mixed_item(i));
  items.push_back(other(Rarity::purple));
  return items;
}

// One trial, in the child: gives "" when everything held, else what did not.
std::string trial() {
  // Never destroyed: its destructor would close the connection to the dead
  // server. The child process's end takes the board and the server's helpers
  // with it (they die with their parent).
  Desktop& desk = *new Desktop(fitting_gold(40));
  write_weapon_csv(desk.dir() / "weapon_data.csv", kWeapons);
  desk.write_calibrated_config("0.3");
  const auto main = desk.start_app();
  if (main.window == 0) return "the main window did not appear";
  auto& x = desk.x();
  x.click(main.start_button.cx(), main.start_button.cy());
  x.move_pointer(x.park_point().first, x.park_point().second);
  const bool scanning = wait_until(
      [&] {
        const auto state = read_state(desk.state_file());
        return state && timeline_floor(*state, 0.3).opens >= 3;
      },
      60s);
  if (!scanning) return "the scan did not open three cells\n" + desk.log();

  const std::vector<int> servers = children_named("Xvfb");
  const std::vector<int> apps = children_named("veltrane");
  if (servers.size() != 1 || apps.size() != 1) return "could not tell the X server and the program apart";
  kill(servers[0], SIGKILL);

  int status = 0;
  const bool ended = wait_until([&] { return waitpid(apps[0], &status, WNOHANG) == apps[0]; }, 20s);
  if (!ended) return "the program did not end after the X server was killed\n" + desk.log();
  std::string problems;
  if (WIFSIGNALED(status)) {
    problems += "the program was ended by signal " + std::to_string(WTERMSIG(status)) + "\n";
  } else if (WEXITSTATUS(status) != 1) {
    problems += "the program ended with status " + std::to_string(WEXITSTATUS(status)) + "\n";
  }
  const std::string log = desk.log();
  if (log.find("the connection to the display broke") == std::string::npos) {
    problems += "the log does not say that the display was lost\n";
  }

  // The record: every row whole (the file ends with its line end, and each
  // row has as many fields as the header).
  int records = 0;
  for (const auto& entry : fs::directory_iterator(desk.dir() / "scans")) {
    ++records;
    const std::string text = veltrane::read_file_bytes(entry.path());
    if (text.size() < 2 || text.substr(text.size() - 2) != "\r\n") problems += "the record ends in a cut row\n";
    std::istringstream lines(text);
    std::string line;
    std::size_t fields = 0;
    int rows = 0;
    while (std::getline(lines, line)) {
      std::size_t commas = 0;
      bool quoted = false;
      for (char c : line) {
        if (c == '"') quoted = !quoted;
        commas += c == ',' && !quoted;
      }
      if (rows == 0) fields = commas;
      if (commas != fields) problems += "a record row is not whole: " + line + "\n";
      ++rows;
    }
    if (rows < 4) problems += "the record holds fewer rows than cells opened\n";
  }
  if (records != 1) problems += "expected one scan record, found " + std::to_string(records) + "\n";
  if (!problems.empty()) problems += log;
  std::error_code ignored;
  fs::remove_all(desk.dir(), ignored);
  return problems;
}

TEST(DisplayLoss, KillingTheXServerMidScanEndsTheProgramWithoutACrash) {
  constexpr int kTrials = 3;
  for (int round = 0; round < kTrials; ++round) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(report[0]);
      std::string problems;
      try {
        problems = trial();
      } catch (const std::exception& e) {
        problems = std::string("the trial failed: ") + e.what();
      }
      if (::testing::Test::HasFailure()) problems += "\n(a harness check failed in the trial)";
      [[maybe_unused]] const auto n = write(report[1], problems.data(), problems.size());
      close(report[1]);
      // Nothing is closed: the harness's connection is to a dead server.
      _exit(problems.empty() ? 0 : 1);
    }
    close(report[1]);
    std::string problems;
    char buffer[4096];
    for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) problems.append(buffer, std::size_t(n));
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "trial " << round << ":\n" << problems;
  }
}

}  // namespace
