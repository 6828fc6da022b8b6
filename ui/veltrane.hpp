#pragma once
// The one application object: owns the configuration, the weapon table, the
// corrections, the OCR engine, the scan state and every widget of the main
// window. Each operation delegates to the component of its subsystem.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QPointer>
#include <QString>

#include "config/config_record.hpp"
#include "ocr/ocr_port.hpp"
#include "platform/ports.hpp"
#include "recognition/normalizer.hpp"
#include "recognition/weapon_table.hpp"
#include "scan/scan_state.hpp"
#include "util/message_box.hpp"

class QCheckBox;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace veltrane {
class Calibration;
class ScanControl;
}  // namespace veltrane

namespace veltrane::ui {

class LogPanes;
struct BundleSources;

// What Veltrane needs from outside: the platform's facilities, the message
// boxes and the makers of the OCR engine and the text converter. Tests give
// fakes; the program gives the real ones.
struct VeltraneServices {
  MessageBoxes* boxes = nullptr;
  std::shared_ptr<WindowAccess> windows;
  std::shared_ptr<MonitorGeometry> monitors;
  std::shared_ptr<MouseInjector> mouse;
  std::shared_ptr<Clock> clock;
  std::shared_ptr<ProcessSetup> process;  // may be null: no application id is set
  std::unique_ptr<KeyListener> keys;      // may be null: no stop key
  // Each throws std::exception describing why it cannot make its object.
  std::function<std::unique_ptr<OcrEngine>()> make_ocr;
  std::function<std::unique_ptr<TextConverter>()> make_converter;
  // The community group number shown in the corner of the main window.
  std::string community_group;
};

inline constexpr const char* kAppUserModelId = "tamsorin.veltrane.v17";

class Veltrane {
 public:
  // Builds everything on `root` (the main window, already made). Failures of
  // the loaders escape to the caller.
  Veltrane(QWidget* root, VeltraneServices services);
  ~Veltrane();
  Veltrane(const Veltrane&) = delete;
  Veltrane& operator=(const Veltrane&) = delete;

  void load_config();
  // Reads weapon_data.csv and installs it as the scan's table, keeping what
  // the read found; its header names are also read through `converter` (the
  // normaliser's, before the normaliser takes it; may be null).
  void install_weapon_table(const TextConverter* converter);
  void load_corrections();
  void update_config_status();
  // Why the table cannot serve a scan (the start refuses then), or nothing.
  std::optional<WeaponTableProblem> table_problem() const;
  void save_config();
  void set_cell_size();
  void set_ocr_region();
  void set_grid();
  void set_lock();
  void edit_weapon_popup();
  void add_correction_popup();
  // Opens the lock plan's window (another one at each press, like the editor).
  void lock_plan_popup();
  void start_scan();
  // "生成诊断包": the list of what goes in, then the zip beside the data files.
  void make_diagnostic_bundle();
  void on_press(const TypedKey& key);
  // For the process's end: stops a running scan without a stop line and
  // waits up to `limit` for it to finish its cell; gives whether it ended.
  bool stop_scan(std::chrono::milliseconds limit);

  // The state the widgets and the scan share.
  QWidget* root() const { return root_; }
  const std::filesystem::path& config_file() const { return config_.config_file(); }
  const std::filesystem::path& csv_file() const { return csv_file_; }
  const std::filesystem::path& corrections_file() const { return corrections_file_; }
  const ScanConfig& data() const { return config_.data(); }
  WeaponTableSnapshot weapon_table() const { return weapon_table_->get(); }
  CorrectionSnapshot corrections() const { return normalizer_->corrections(); }
  const TextNormalizer& normalizer() const { return *normalizer_; }
  OcrEngine* ocr() const { return ocr_.get(); }
  // The 关闭金色识别 switch: on, every cell counts as gold.
  bool gold_check_off() const { return gold_check_off_->load(); }
  const LiveText& speed_text() const { return config_.live_texts()->speed_text; }
  const LiveText& scroll_distance_text() const { return config_.live_texts()->scroll_distance_text; }
  bool running() const;
  const QString& top_status() const { return top_status_; }

  // Widgets, for the tests and the screenshots.
  QLabel* status_label() const { return status_label_; }
  QLineEdit* speed_entry() const { return speed_entry_; }
  QLineEdit* dist_entry() const { return dist_entry_; }
  QLabel* dist_hint() const { return dist_hint_; }
  QCheckBox* gold_check() const { return gold_check_; }
  QCheckBox* fast_check() const { return fast_check_; }
  QCheckBox* read_only_check() const { return read_only_check_; }
  QPushButton* plan_btn() const { return plan_btn_; }
  QPushButton* run_btn() const { return run_btn_; }
  QPushButton* bundle_btn() const { return bundle_btn_; }
  QLabel* community_label() const { return community_label_; }
  LogPanes& panes() const { return *panes_; }

 private:
  // The blocks of the window, top to bottom; each connects its own controls.
  void build_widgets();
  QLayout* build_status_column();  // readiness line, the dialog buttons, the gold switch
  QLayout* build_scan_column();    // live settings, their hints, the start button
  QLayout* build_calibration_block();
  void build_panes(QVBoxLayout* column);
  // Scan control over the platform's services and the panes' hand-over.
  void make_scan_control();
  BundleSources bundle_sources() const;
  void start_key_listener();
  void place_community_label();
  // The start button's idle text: for a read-only scan while that is ticked.
  QString idle_start_text() const;
  // After a save: a grid calibration with another pitch sets the distance to
  // it (with a log line) and the hint to match.
  void follow_grid_pitch();

  QPointer<QWidget> root_;
  VeltraneServices services_;
  std::unique_ptr<LoggedBoxes> logged_boxes_;  // services_.boxes once made
  // Withdraws the bundle from the failure boxes when this object goes, also
  // when its construction fails.
  struct BundleOffer {
    std::function<void()> withdraw;
    ~BundleOffer() {
      if (withdraw) withdraw();
    }
  } bundle_offer_;
  std::string init_failure_;  // why the OCR engine or the converter could not be made
  ConfigRecord config_{"config.json"};  // the record `data` and its file `config_file`
  std::filesystem::path csv_file_, corrections_file_;
  std::shared_ptr<OcrEngine> ocr_;
  std::shared_ptr<TextNormalizer> normalizer_;
  std::shared_ptr<WeaponTableStore> weapon_table_ = std::make_shared<WeaponTableStore>();
  // How the table file was read at start-up; whole after an editor's save.
  WeaponTableRead table_read_ = WeaponTableRead::whole;
  std::string table_read_problem_, table_note_;
  std::string table_fingerprint_;  // the table file as last read or written here
  QString top_status_;
  std::shared_ptr<std::atomic<bool>> gold_check_off_ = std::make_shared<std::atomic<bool>>(false);

  std::unique_ptr<Calibration> calibration_;
  LogPanes* panes_ = nullptr;  // owned by the main window
  // Shared with the key listener's thread, which may outlive this object.
  std::shared_ptr<ScanControl> scan_;

  QLabel* status_label_ = nullptr;
  QPushButton* correction_btn_ = nullptr;
  QPushButton* editor_btn_ = nullptr;
  QPushButton* bundle_btn_ = nullptr;
  QPushButton* plan_btn_ = nullptr;
  QLineEdit* speed_entry_ = nullptr;
  QLineEdit* dist_entry_ = nullptr;
  QLabel* dist_hint_ = nullptr;
  // The grid's row pitch that the distance entry and its hint follow.
  std::optional<long long> shown_pitch_;
  QCheckBox* fast_check_ = nullptr;
  QCheckBox* gold_check_ = nullptr;
  QCheckBox* read_only_check_ = nullptr;
  QPushButton* run_btn_ = nullptr;
  QLabel* community_label_ = nullptr;
};

}  // namespace veltrane::ui
