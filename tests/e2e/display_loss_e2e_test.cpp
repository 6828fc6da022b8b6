// The X server killed in the middle of a scan: the program ends by itself
// within a second, with a status of its own choosing and not by a signal, its
// log says why, and the scan's record ends with whole rows. Killed at random
// moments and inside a drag (the left button held), repeated: the faults it
// guards against came from threads racing to exit() and from a thread waiting
// for ever on a connection whose loss another thread had noticed.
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
#include <random>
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

// Nine rows of gold items (four drags after the fifth row), then a purple one.
std::vector<Item> fitting_gold(int count) {
  std::vector<Item> items;
  for (int i = 0; i < count; ++i) items.push_back(mixed_item(i));
  items.push_back(other(Rarity::purple));
  return items;
}

// When the X server is killed: this long after the scan's first cell opened,
// or as soon as the scan holds the left button down in a drag.
struct Moment {
  bool in_drag = false;
  int after_first_open_ms = 0;
  std::string describe() const {
    return in_drag ? "inside a drag" : std::to_string(after_first_open_ms) + " ms after the first cell opened";
  }
};

// What a trial found: "" when everything held, else what did not; and how
// long the program took to end after the kill.
struct Outcome {
  std::string problems;
  long long end_ms = -1;
};

// One trial, in the child.
Outcome trial(const Moment& moment) {
  Outcome out;
  // Never destroyed: its destructor would close the connection to the dead
  // server. The child process's end takes the board and the server's helpers
  // with it (they die with their parent).
  Desktop& desk = *new Desktop(fitting_gold(81));
  write_weapon_csv(desk.dir() / "weapon_data.csv", kWeapons);
  // Speeds that a loaded machine's board still answers within (a shorter
  // one ends the scan early as the game not answering).
  desk.write_calibrated_config(moment.in_drag ? "0.3" : "0.2");
  const auto main = desk.start_app();
  if (main.window == 0) return {"the main window did not appear"};
  auto& x = desk.x();
  const auto opens = [&] {
    const auto state = read_state(desk.state_file());
    return state ? timeline_floor(*state, 0).opens : 0;
  };
  // On a loaded machine a click on the start button may come before the
  // window takes it: clicked again while no cell opens.
  bool started = false;
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    x.click(main.start_button.cx(), main.start_button.cy());
    x.move_pointer(x.park_point().first, x.park_point().second);
    started = wait_until([&] { return opens() >= 1; }, 20s);
  }
  if (!started) return {"the scan did not open a cell\n" + desk.log()};
  if (moment.in_drag) {
    // The first drag comes after the fifth row: the button held down for
    // longer than any click holds it (the board's state, slower to read, is
    // read only then).
    auto down_since = std::chrono::steady_clock::now();
    bool down = false;
    const bool in_drag = wait_until(
        [&] {
          if (!x.left_button_down()) {
            down = false;
            return false;
          }
          if (!down) down_since = std::chrono::steady_clock::now();
          down = true;
          return std::chrono::steady_clock::now() - down_since >= 60ms && opens() >= 45;
        },
        120s, 5ms);
    if (!in_drag) return {"the scan never held the button down in a drag\n" + desk.log()};
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(moment.after_first_open_ms));
  }

  const std::vector<int> servers = children_named("Xvfb");
  const std::vector<int> apps = children_named("veltrane");
  if (servers.size() != 1 || apps.size() != 1) return {"could not tell the X server and the program apart"};
  const int opened = opens();
  kill(servers[0], SIGKILL);
  const auto killed = std::chrono::steady_clock::now();

  int status = 0;
  const bool ended = wait_until([&] { return waitpid(apps[0], &status, WNOHANG) == apps[0]; }, 20s, 5ms);
  if (!ended) return {"the program did not end after the X server was killed\n" + desk.log()};
  out.end_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed).count();
  std::string problems;
  if (out.end_ms > 1000) problems += "the program took " + std::to_string(out.end_ms) + " ms to end\n";
  if (moment.in_drag) {
    // The board got the press and no release before the server went: the
    // kill came inside the drag.
    const auto state = read_state(desk.state_file());
    if (!state || (*state)["input"]["log"].empty() || (*state)["input"]["log"].back()["kind"] != "press")
      problems += "the kill came outside the drag\n";
  }
  if (WIFSIGNALED(status)) {
    problems += "the program was ended by signal " + std::to_string(WTERMSIG(status)) + "\n";
  } else if (WEXITSTATUS(status) != 1) {
    problems += "the program ended with status " + std::to_string(WEXITSTATUS(status)) + "\n";
  }
  const std::string log = desk.log();
  if (log.find("the connection to the display broke") == std::string::npos) {
    problems += "the log does not say that the display was lost\n";
  }
  // The program's deadline on its way out is for the unforeseen: here every
  // step must have finished before it.
  if (log.find("did not finish in time") != std::string::npos) problems += "the way out hung until its deadline\n";

  // The record: every row whole (the file ends with its line end, and each
  // row has as many fields as the header), and a row for every cell opened
  // but the one that the kill may have cut short. (The file is made by the
  // first row: a kill during the first cell may leave none.)
  int records = 0;
  std::error_code no_folder;
  for (const auto& entry : fs::directory_iterator(desk.dir() / "scans", no_folder)) {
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
    if (rows - 1 < opened - 1) {
      problems += "the record holds " + std::to_string(rows - 1) + " rows for " + std::to_string(opened) +
                  " cells opened\n";
    }
  }
  if (records > 1 || (records == 0 && opened > 1)) {
    problems += "expected one scan record, found " + std::to_string(records) + "\n";
  }
  if (!problems.empty()) problems += log;
  std::error_code ignored;
  fs::remove_all(desk.dir(), ignored);
  out.problems = problems;
  return out;
}

// Runs the trials, each in a child process, and prints how long the program
// took to end after each kill.
void run_trials(const std::vector<Moment>& moments) {
  for (std::size_t round = 0; round < moments.size(); ++round) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    // The child inherits this process's failures: only its own count.
    const bool failed_before = ::testing::Test::HasFailure();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(report[0]);
      Outcome outcome;
      try {
        outcome = trial(moments[round]);
      } catch (const std::exception& e) {
        outcome.problems = std::string("the trial failed: ") + e.what();
      }
      if (::testing::Test::HasFailure() && !failed_before) {
        outcome.problems += "\n(a harness check failed in the trial)";
      }
      // The first line: the time to end; then the problems.
      const std::string text = std::to_string(outcome.end_ms) + "\n" + outcome.problems;
      [[maybe_unused]] const auto n = write(report[1], text.data(), text.size());
      close(report[1]);
      // Nothing is closed: the harness's connection is to a dead server.
      _exit(outcome.problems.empty() ? 0 : 1);
    }
    close(report[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    const auto line_end = text.find('\n');
    const std::string end_ms = text.substr(0, line_end);
    const std::string problems = line_end == std::string::npos ? text : text.substr(line_end + 1);
    std::printf("[ trial %zu ] killed %s: the program ended %s ms after\n", round + 1,
                moments[round].describe().c_str(), end_ms.c_str());
    std::fflush(stdout);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "trial " << round + 1 << " (" << moments[round].describe() << "):\n" << problems;
  }
}

TEST(DisplayLoss, KillingTheXServerAtRandomMomentsOfAScanEndsTheProgramWithinASecond) {
  // Moments spread over the cells, their locks and the first drags.
  std::random_device seed;
  std::mt19937 random(seed());
  std::uniform_int_distribution<int> after(0, 20000);
  std::vector<Moment> moments;
  for (int i = 0; i < 8; ++i) moments.push_back({false, after(random)});
  run_trials(moments);
}

TEST(DisplayLoss, KillingTheXServerInsideADragEndsTheProgramWithinASecond) {
  run_trials(std::vector<Moment>(4, Moment{true, 0}));
}

}  // namespace
