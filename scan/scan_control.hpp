#pragma once
// Starting and stopping a scan: the start button's action and the stop key.
// Qt-free; the main window passes small callbacks for its widgets.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "config/config_record.hpp"
#include "scan/scan_loop.hpp"
#include "scan/scan_reach.hpp"
#include "scan/scan_state.hpp"
#include "util/message_box.hpp"

namespace veltrane {

// The box that refuses a start while the calibration is incomplete.
inline constexpr const char* kIncompleteTitle = "提示";
inline constexpr const char* kIncompleteText = "首次运行请完成配置";

// The title of the box that refuses a start for a setting that fails its
// check; the text is the check's sentence and kSettingsRefusedTail.
inline constexpr const char* kSettingsRefusedTitle = "设置有误";
inline constexpr const char* kSettingsRefusedTail = "本次扫描未开始，设置未保存。";

// What start_scan does to widgets, on the user-interface thread.
struct ScanControlHooks {
  std::function<void()> clear_panes;    // empty the log pane, then the locked-list pane
  std::function<void()> show_scanning;  // start button disabled, saying that a scan runs
  MessageBoxes* boxes = nullptr;        // for the "提示" box
  // Why the weapon table cannot serve a scan, or nothing; none: not checked.
  std::function<std::optional<std::string>()> table_problem;
  // Moves the program's own windows clear of what the scan will click and
  // drag; none: nothing is checked.
  std::function<KeepClearOutcome(const ScanReach&)> keep_windows_clear;
};

class ScanControl {
 public:
  // `config` must outlive this object; only start_scan touches it, on the
  // user-interface thread.
  ScanControl(ConfigRecord& config, std::filesystem::path corrections_file, ScanServices services,
              ScanControlHooks hooks);
  // Ends a running scan as stop_and_wait does, waiting at most 10 s.
  ~ScanControl();
  ScanControl(const ScanControl&) = delete;
  ScanControl& operator=(const ScanControl&) = delete;

  // The start button's action (user-interface thread). Gives true when a
  // worker was started. Refuses with the "提示" box while the calibration is
  // incomplete; a failed save or corrections reload abandons the start with
  // nothing else changed and its description in the log. The program's own
  // windows are moved out of the way of the scan's clicks; where one cannot
  // be, a red line says so and the scan does not start. A weapon table that
  // cannot serve refuses the start too, with its reason in a red line and
  // the box "武器表不可用". A speed or distance that fails its check
  // (config/settings.hpp) refuses the start with a box that names it, before
  // anything is saved; the scan holds the distance against the game window's
  // height at every row, before its first click. An empty entry's stand-in is
  // stated in the log.
  bool start_scan();

  // For the window's closing and the display's loss (never the worker's own
  // thread): clears `running` without a stop line, which ends every wait of
  // the scan at once, and waits up to `limit` for the worker to finish the
  // cell under way and end. Gives whether it ended (or none ran); a worker
  // that did not is let go, holding what it uses.
  bool stop_and_wait(std::chrono::milliseconds limit);

  // Every key press of the global listener (its own thread): a typed "b"
  // during a scan writes the stop line and clears `running`.
  void on_press(const TypedKey& key);

  bool is_running() const { return running_->is_set(); }
  RunFlag& running() { return *running_; }

 private:
  // Where the scan will click, for the game window as it stands; nothing when
  // there is no game window or the calibration cannot tell (the scan then
  // ends before its first click, with its own line).
  std::optional<ScanReach> reach(const ScanCalibration& calibration) const;
  // The first setting that fails its check, in the words of the check.
  std::optional<std::string> settings_problem() const;
  void refuse(const std::string& title, const std::string& text);
  // Logs the stand-in of every entry left empty.
  void log_empty_settings() const;

  ConfigRecord& config_;
  std::filesystem::path corrections_file_;
  ScanServices services_;
  ScanControlHooks hooks_;
  std::shared_ptr<RunFlag> running_;

  // The worker of the last scan, owned and joined. Its end is marked when
  // run_task has returned, so that the wait for it can be bounded.
  struct WorkerEnd {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
  };
  std::mutex lifecycle_;  // worker_ and worker_end_
  std::shared_ptr<WorkerEnd> worker_end_;
  std::jthread worker_;
};

}  // namespace veltrane
