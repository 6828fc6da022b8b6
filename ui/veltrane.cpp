#include "ui/veltrane.hpp"

#include <algorithm>
#include <stdexcept>

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSizePolicy>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>

#include "base/build_config.hpp"
#include "calibration/calibration.hpp"
#include "calibration/overlays.hpp"
#include "plan/kept_items.hpp"
#include "config/bound_settings.hpp"
#include "config/distance_hint.hpp"
#include "config/settings.hpp"
#include "scan/scan_control.hpp"
#include "scan/scan_record.hpp"
#include "style/style.hpp"
#include "config/calibration_layout.hpp"
#include "diagnostics/failure_store.hpp"
#include "ui/correction_dialog.hpp"
#include "ui/diagnostic_bundle.hpp"
#include "ui/log_panes.hpp"
#include "ui/main_window_texts.hpp"
#include "ui/measures.hpp"
#include "ui/own_windows.hpp"
#include "ui/qt_message_boxes.hpp"
#include "ui/plan_window.hpp"
#include "ui/screen_scale.hpp"
#include "ui/weapon_editor.hpp"
#include "util/contain_failure.hpp"
#include "util/files.hpp"
#include "util/log.hpp"

namespace veltrane::ui {

namespace {

// Keeps the community label's top-right corner 10 pixels from the window's
// top-right corner whenever the window changes size.
class CornerKeeper : public QObject {
 public:
  CornerKeeper(QWidget* window, QLabel* label) : QObject(window), window_(window), label_(label) {
    window->installEventFilter(this);
    place();
  }
  void place() {
    label_->adjustSize();
    const int offset = scaled(10, layout_scale(window_));
    label_->move(window_->width() - offset - label_->width(), offset);
    label_->raise();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Resize) place();
    return false;
  }

 private:
  QWidget* window_;
  QLabel* label_;
};

// Keeps the log pane at its 60 characters where the window has room for them
// and makes it narrower where it has not, so that its frame and scroll bar
// stay inside the window.
class PaneFitter : public QObject {
 public:
  PaneFitter(QWidget* window, QTextEdit* pane, int wanted_width, int margins)
      : QObject(window), window_(window), pane_(pane), wanted_width_(wanted_width), margins_(margins) {
    window->installEventFilter(this);
    fit();
  }
  void fit() { pane_->setFixedWidth(std::max(1, std::min(wanted_width_, window_->width() - margins_))); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Resize) fit();
    return false;
  }

 private:
  QWidget* window_;
  QTextEdit* pane_;
  int wanted_width_;
  int margins_;
};

// A pane that asks for `lines` lines but yields, down to three, to a window
// too low for all of them.
void let_height_yield(QTextEdit* pane, int lines) {
  const int line = QFontMetrics(pane->font()).lineSpacing();
  const int wanted = pane->height();
  pane->setMinimumHeight(std::max(1, wanted - (lines - 3) * line));
  pane->setMaximumHeight(wanted);
  pane->setSizePolicy(pane->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
}

QLabel* make_label(const QString& text, const QFont& font, const QString& colour = {}) {
  auto* label = new QLabel(text);
  label->setFont(font);
  if (!colour.isEmpty()) set_colours(label, colour);
  return label;
}

}  // namespace

Veltrane::Veltrane(QWidget* root, VeltraneServices services) : root_(root), services_(std::move(services)) {
  if (!services_.boxes || !services_.windows || !services_.monitors || !services_.mouse || !services_.clock) {
    throw std::invalid_argument("Veltrane: 缺少平台服务");
  }
  // Every warning and error box from here on also offers the bundle.
  if (auto* qt_boxes = dynamic_cast<QtMessageBoxes*>(services_.boxes)) {
    qt_boxes->offer_bundle([this] { ui::make_diagnostic_bundle(*services_.boxes, bundle_sources()); });
    bundle_offer_.withdraw = [qt_boxes] { qt_boxes->offer_bundle({}); };
  }
  // Every warning and error box from here on also leaves a red line in the
  // log pane (held until the pane exists).
  logged_boxes_ = std::make_unique<LoggedBoxes>(*services_.boxes);
  services_.boxes = logged_boxes_.get();

  root->setWindowTitle(QStringLiteral("Veltranebeta v") + QString::fromUtf8(build::kVersion));
  // 540 x 880 at 100 %; larger as the text is larger, within the screen.
  const QScreen* screen = root->screen();
  root->resize(main_window_size(QSize(540, 880), layout_scale(root),
                                screen != nullptr ? screen->availableGeometry() : QRect()));
  root->setWindowFlag(Qt::WindowStaysOnTopHint, true);

  // The application id; a failure is of no consequence.
  if (services_.process) {
    contain_failure("set_app_user_model_id", [this] { services_.process->set_app_user_model_id(kAppUserModelId); });
  }

  // The icon of this and every later window.
  contain_failure("window icon", [root] {
    const std::filesystem::path icon_file = resource_path("img/jizhi.ico");
    if (!std::filesystem::exists(icon_file)) return;
    const QIcon icon(QString::fromStdU16String(icon_file.u16string()));
    if (icon.isNull() || icon.availableSizes().isEmpty()) return;
    root->setWindowIcon(icon);
    QApplication::setWindowIcon(icon);
  });

  // The data files, relative to the working directory at each use.
  csv_file_ = "weapon_data.csv";
  corrections_file_ = "Jiucuo.json";

  // The OCR engine, then the converter; the window opens either way.
  std::unique_ptr<TextConverter> converter;
  try {
    if (!services_.make_ocr) throw std::runtime_error("没有可用的 OCR 引擎");
    ocr_ = std::shared_ptr<OcrEngine>(services_.make_ocr());
    if (!services_.make_converter) throw std::runtime_error("没有可用的繁简转换器");
    converter = services_.make_converter();
  } catch (const std::exception& failure) {
    init_failure_ = failure.what();
    services_.boxes->show(BoxKind::error, "初始化失败", failure.what());
  }
  // The three loads, in this order, before any widget exists; the table's
  // header is read through the converter before the normaliser takes it.
  load_config();
  install_weapon_table(converter.get());
  normalizer_ = std::make_shared<TextNormalizer>(std::move(converter));
  load_corrections();

  config_.make_live_texts();
  shown_pitch_ = calibrated_pitch(config_.data());
  config_.on_saved([this] {
    update_config_status();
    follow_grid_pitch();
  });

  // The widgets (the readiness text is set before its line is built), with
  // the components behind their buttons.
  calibration_ = std::make_unique<Calibration>(root, config_, *services_.windows, *services_.monitors,
                                               services_.boxes);
  update_config_status();
  build_widgets();
  make_scan_control();
  calibration_->set_log([this](const std::string& line) { panes_->sink()->post_log(line, LogTag::blue); });
  logged_boxes_->set_log([this](BoxKind, const std::string& line) { panes_->sink()->post_log(line, LogTag::red); });

  // How the table was converted, now that the log pane exists.
  if (!table_note_.empty()) panes_->sink()->post_log("[系统] " + table_note_, LogTag::blue);

  // The key listener, once both panes exist: a key press may write at once.
  start_key_listener();

  // The community label, over the column.
  place_community_label();
}

Veltrane::~Veltrane() = default;

void Veltrane::load_config() {
  config_.load();
  if (!config_.load_problem().empty()) services_.boxes->show(BoxKind::warning, "配置文件不可用", config_.load_problem());
}

void Veltrane::install_weapon_table(const TextConverter* converter) {
  WeaponTableLoad load = load_weapon_table(csv_file_, *services_.boxes, converter);
  weapon_table_->set(std::move(load.table));
  table_read_ = load.read;
  table_read_problem_ = std::move(load.problem);
  table_note_ = std::move(load.note);
  table_fingerprint_ = std::move(load.fingerprint);
  if (!table_note_.empty()) log::info("weapon table", table_note_);
}

std::optional<WeaponTableProblem> Veltrane::table_problem() const {
  return weapon_table_problem(table_read_, *weapon_table(), path_to_utf8(csv_file_));
}

// A corrections file that cannot be read is told and left as it is: the
// program runs without corrections, a scan start refuses until it is mended,
// and the correction dialog does not write over it.
// A corrections file that exists but cannot be read ends start-up through
// the "运行错误" box: the reader's description names the file and the fix.
// One broken later refuses the scan's start and the dialog instead.
void Veltrane::load_corrections() { normalizer_->install(veltrane::load_corrections(corrections_file_)); }

void Veltrane::update_config_status() {
  std::string status = config_status_text(config_.data());
  if (const auto problem = table_problem()) {
    status = config_.is_complete() ? "❌ " + problem->status : status + "；" + problem->status;
  }
  top_status_ = QString::fromStdString(status);
  if (status_label_) status_label_->setText(top_status_);
}

void Veltrane::save_config() { config_.save(); }

void Veltrane::follow_grid_pitch() {
  if (dist_hint_) dist_hint_->setText(QString::fromStdString(distance_hint(config_.data())));
  const std::optional<long long> pitch = calibrated_pitch(config_.data());
  if (pitch == shown_pitch_) return;
  shown_pitch_ = pitch;
  if (!pitch || !dist_entry_) return;
  const std::string old_text = dist_entry_->text().toStdString();
  const SettingCheck old_value = check_setting(kDistanceSetting, old_text);
  if (old_value.ok() && !old_value.from_empty && *old_value.value == static_cast<double>(*pitch)) return;
  dist_entry_->setText(QString::number(*pitch));  // the live text follows the entry
  if (panes_) {
    panes_->sink()->post_log("[系统] 翻页距离已按网格行距设为 " + std::to_string(*pitch) + " 像素（原为 " +
                                 (old_text.empty() ? std::string("空") : old_text) + "）",
                             LogTag::blue);
  }
}

// While a scan runs the calibration buttons do nothing: a click of the scan
// that fell on one of them must not open an overlay that its next clicks feed.
void Veltrane::set_cell_size() {
  if (!running()) calibration_->set_cell_size();
}
void Veltrane::set_ocr_region() {
  if (!running()) calibration_->set_ocr_region();
}
void Veltrane::set_grid() {
  if (!running()) calibration_->set_grid();
}
void Veltrane::set_lock() {
  if (!running()) calibration_->set_lock();
}

void Veltrane::edit_weapon_popup() {
  std::optional<WeaponEditor::IncompleteLoad> incomplete;
  if (table_read_ == WeaponTableRead::partial || table_read_ == WeaponTableRead::unusable) {
    incomplete = WeaponEditor::IncompleteLoad{path_to_utf8(csv_file_), table_read_problem_,
                                              [file = csv_file_] { return count_weapon_csv_rows(file); }};
  }
  auto* editor = new WeaponEditor(
      root_, *weapon_table(),
      [this](const std::vector<WeaponRow>& rows) {
        // The file as read at start-up (or last saved here): a change made
        // to it since is not overwritten without the user's word.
        WeaponWriteOutcome outcome = write_weapon_csv(csv_file_, rows, &table_fingerprint_);
        if (outcome.changed_on_disk &&
            services_.boxes->ask("武器表已被修改", "武器表 " + path_to_utf8(csv_file_) +
                                                       " 在程序读取之后被其他程序（或手动）修改过。\n保存会用编辑器中的行替换这些修改（原文件会备份到 " +
                                                       kBackupFolder + " 文件夹）。\n\n确定要覆盖吗？")) {
          outcome = write_weapon_csv(csv_file_, rows);
        }
        if (outcome.ok) table_fingerprint_ = outcome.fingerprint;
        return outcome;
      },
      [this](WeaponTable written) {
        weapon_table_->set(std::move(written));
        table_read_ = WeaponTableRead::whole;  // the file is now what was written
        update_config_status();
      },
      *services_.boxes, std::move(incomplete));
  editor->show();
}

void Veltrane::add_correction_popup() {
  auto* dialog = new CorrectionDialog(root_, [this](const std::string& wrong, const std::string& right) {
    try {
      add_correction(*normalizer_, corrections_file_, wrong, right);
    } catch (const std::exception& e) {
      // Told, and the dialog stays open with its texts for another try.
      services_.boxes->show(BoxKind::error, "添加失败", e.what());
      throw;
    }
  });
  dialog->show();
}

void Veltrane::lock_plan_popup() {
  // The 保留 list lies beside config.json; the records where the scan writes them.
  PlanWindow::Sources sources{.record_folder = kScanRecordFolder,
                              .kept_file = config_.config_file().parent_path() / kKeptItemsFile,
                              .table = [list = weapon_table_] { return list->get(); },
                              .normalizer = normalizer_};
  auto* window = new PlanWindow(root_, std::move(sources), *services_.boxes);
  window->show();
}

void Veltrane::start_scan() { scan_->start_scan(); }

BundleSources Veltrane::bundle_sources() const {
  return {.windows = services_.windows,
          .scanning = [this] { return running(); },
          .calibrated_size = [this]() -> std::optional<ClientSize> {
            if (const auto size = read_calibration(config_.data()).game_size) return ClientSize{size->width, size->height};
            return std::nullopt;
          },
          .ocr_state = [this]() -> std::string {
            if (ocr_) return "已加载";
            return "未加载" + (init_failure_.empty() ? std::string() : "（" + init_failure_ + "）");
          }};
}

void Veltrane::make_diagnostic_bundle() {
  if (auto* qt_boxes = dynamic_cast<QtMessageBoxes*>(services_.boxes)) {
    qt_boxes->make_offered_bundle();  // its own failure box does not offer it again
  } else {
    ui::make_diagnostic_bundle(*services_.boxes, bundle_sources());
  }
}

void Veltrane::on_press(const TypedKey& key) { scan_->on_press(key); }

bool Veltrane::running() const { return scan_ && scan_->is_running(); }

bool Veltrane::stop_scan(std::chrono::milliseconds limit) { return !scan_ || scan_->stop_and_wait(limit); }

void Veltrane::build_widgets() {
  const double s = layout_scale(root_);
  auto* column = new QVBoxLayout(root_);
  // The window keeps the size it was given (540 x 880) even where its
  // contents ask for more; they are cut at the right edge then.
  column->setSizeConstraint(QLayout::SetNoConstraint);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // The header: two columns side by side, both at the top left.
  auto* header = new QHBoxLayout;
  header->setContentsMargins(scaled(10, s), scaled(5, s), scaled(10, s), scaled(5, s));
  header->setSpacing(scaled(35, s));
  header->addLayout(build_status_column());
  header->addLayout(build_scan_column());
  header->addStretch(1);
  column->addLayout(header);

  column->addLayout(build_calibration_block());

  auto* log_heading = make_label(QStringLiteral("实时日志:"), style::yahei(11, true));
  log_heading->setContentsMargins(scaled(10, s), 0, 0, 0);
  column->addWidget(log_heading, 0, Qt::AlignLeft);
  build_panes(column);
  column->addStretch(1);
}

QLayout* Veltrane::build_status_column() {
  const double s = layout_scale(root_);
  auto* left = new QVBoxLayout;
  left->setSpacing(0);
  status_label_ = make_label(top_status_, style::yahei(9), QStringLiteral("green"));
  left->addWidget(status_label_, 0, Qt::AlignLeft);

  auto small_button = [left, s](const char* text) {
    auto* b = new QPushButton(QString::fromUtf8(text));
    b->setFont(style::yahei(8));
    b->setStyleSheet(QStringLiteral("background-color: #F5F5F5; padding: 0px 2px; border: 1px solid #C8C8C8;"));
    left->addSpacing(scaled(2, s));
    left->addWidget(b, 0, Qt::AlignLeft);
    return b;
  };
  correction_btn_ = small_button("添加错字纠正");
  editor_btn_ = small_button("修改武器数据");
  bundle_btn_ = small_button(kBundleButtonText);
  bundle_btn_->setToolTip(QStringLiteral("把日志、配置、扫描记录和出错画面打包为一个 zip，报告问题时附上"));
  QObject::connect(bundle_btn_, &QPushButton::clicked, root_,
                   contained("make_diagnostic_bundle", [this] { make_diagnostic_bundle(); }));
  plan_btn_ = small_button("锁定计划…");
  plan_btn_->setToolTip(QStringLiteral("按扫描记录和现在的武器表，列出哪些物品该锁定、哪些可解锁"));
  QObject::connect(plan_btn_, &QPushButton::clicked, root_,
                   contained("lock_plan_popup", [this] { lock_plan_popup(); }));
  QObject::connect(correction_btn_, &QPushButton::clicked, root_,
                   contained("add_correction_popup", [this] { add_correction_popup(); }));
  QObject::connect(editor_btn_, &QPushButton::clicked, root_,
                   contained("edit_weapon_popup", [this] { edit_weapon_popup(); }));

  gold_check_ = new QCheckBox(QStringLiteral("关闭金色识别"));
  gold_check_->setFont(style::yahei(8));
  left->addSpacing(scaled(2, s));
  left->addWidget(gold_check_, 0, Qt::AlignLeft);
  QObject::connect(gold_check_, &QCheckBox::toggled, root_, [this](bool on) { gold_check_off_->store(on); });

  // Read-only scan, kept in config.json like fast mode; the idle start
  // button says which scan it starts.
  {
    std::shared_ptr<LiveSettings> live = config_.live_texts();
    read_only_check_ = new QCheckBox(QString::fromUtf8(kReadOnlySetting.label));
    read_only_check_->setFont(style::yahei(8));
    read_only_check_->setChecked(switch_on(kReadOnlySetting, live->read_only));
    read_only_check_->setToolTip(QStringLiteral(
        "勾选后，扫描照常读取每个金色物品并记下它的锁定状态，但不点击锁定；"
        "之后可在“锁定计划…”中查看该锁定、可解锁的物品。"));
    QObject::connect(read_only_check_, &QCheckBox::toggled, root_, [this, live](bool on) {
      live->read_only.set(on ? "true" : "false");
      if (run_btn_ != nullptr && run_btn_->isEnabled()) run_btn_->setText(idle_start_text());
    });
    left->addSpacing(scaled(2, s));
    left->addWidget(read_only_check_, 0, Qt::AlignLeft);
  }
  left->addStretch(1);
  return left;
}

QLayout* Veltrane::build_scan_column() {
  const double s = layout_scale(root_);
  auto* right = new QVBoxLayout;
  right->setSpacing(0);

  // The two live settings, each entry writing its text on every change and
  // showing at once whether the settings table accepts it: a red frame, and
  // the reason as its tool tip. An empty entry shows what it stands for.
  auto* settings = new QHBoxLayout;
  settings->setSpacing(0);
  auto live_entry = [this](LiveText LiveSettings::*text, const Setting& setting) {
    std::shared_ptr<LiveSettings> live = config_.live_texts();
    auto* entry = new QLineEdit(QString::fromStdString(((*live).*text).get()));
    set_width_chars(entry, 5);
    if (setting.empty_means) entry->setPlaceholderText(QString::fromUtf8(setting.empty_means));
    auto show_check = [entry, &setting](const std::string& typed) {
      const SettingCheck check = check_setting(setting, typed);
      entry->setProperty("invalid", !check.ok());
      entry->setStyleSheet(check.ok() ? QString() : QStringLiteral("QLineEdit { border: 2px solid #B71C1C; }"));
      std::string tip = check.ok() ? std::string(setting.label) + "：" + setting_range_text(setting) : check.problem;
      if (check.ok() && setting.empty_means) tip += "，留空按 " + std::string(setting.empty_means) + " " + setting.unit + "计";
      entry->setToolTip(QString::fromStdString(tip));
    };
    show_check(((*live).*text).get());
    QObject::connect(entry, &QLineEdit::textChanged, root_, [live, text, show_check](const QString& typed) {
      ((*live).*text).set(typed.toStdString());
      show_check(typed.toStdString());
    });
    return entry;
  };
  speed_entry_ = live_entry(&LiveSettings::speed_text, kSpeedSetting);
  dist_entry_ = live_entry(&LiveSettings::scroll_distance_text, kDistanceSetting);
  settings->addWidget(new QLabel(QStringLiteral("| 速度:")));
  settings->addWidget(speed_entry_);
  settings->addWidget(new QLabel(QStringLiteral(" | 翻页距离:")));
  settings->addWidget(dist_entry_);
  settings->addStretch(1);
  right->addLayout(settings);

  right->addSpacing(scaled(2, s));
  auto* hints = new QHBoxLayout;
  hints->setSpacing(scaled(5, s));
  hints->addWidget(make_label(QStringLiteral("推荐 0.2-0.5"), style::yahei(8), QStringLiteral("#888888")));
  dist_hint_ = make_label(QString::fromStdString(distance_hint(config_.data())), style::yahei(8),
                         QStringLiteral("#888888"));
  hints->addWidget(dist_hint_);
  hints->addStretch(1);
  right->addLayout(hints);

  // Fast mode under the speed and its hint (the row beside them ends where
  // the corner label begins): the speed becomes the longest wait.
  {
    std::shared_ptr<LiveSettings> live = config_.live_texts();
    fast_check_ = new QCheckBox(QString::fromUtf8(kFastModeSetting.label));
    fast_check_->setFont(style::yahei(8));
    fast_check_->setChecked(switch_on(kFastModeSetting, live->fast_mode));
    fast_check_->setToolTip(QStringLiteral(
        "勾选后，每次点击后一看到面板画好就读取，不再固定等待；"
        "“速度”变为最长等待时间，超过仍未画好的格子不读取、不锁定。"));
    QObject::connect(fast_check_, &QCheckBox::toggled, root_,
                     [live](bool on) { live->fast_mode.set(on ? "true" : "false"); });
    right->addSpacing(scaled(2, s));
    right->addWidget(fast_check_, 0, Qt::AlignLeft);
  }

  right->addSpacing(scaled(5, s));
  run_btn_ = new QPushButton(idle_start_text());
  run_btn_->setFont(style::yahei(12, true));
  set_colours(run_btn_, QStringLiteral("white"), QString::fromLatin1(style::kGreen));
  set_width_chars(run_btn_, 15);
  set_height_lines(run_btn_, 1);
  right->addWidget(run_btn_, 0, Qt::AlignHCenter);
  QObject::connect(run_btn_, &QPushButton::clicked, root_, contained("start_scan", [this] { start_scan(); }));
  right->addWidget(make_label(QStringLiteral("（开始扫描后，按 'B' 键可停止）"), style::yahei(9),
                              QString::fromLatin1(style::kMutedRed)),
                   0, Qt::AlignHCenter);
  right->addStretch(1);
  return right;
}

QLayout* Veltrane::build_calibration_block() {
  const double s = layout_scale(root_);
  auto* grid = new QGridLayout;
  grid->setContentsMargins(scaled(5, s), scaled(10, s), scaled(5, s), scaled(10, s));
  grid->setSpacing(scaled(10, s));
  struct Step {
    const char* label;
    void (Veltrane::*operation)();
    const char* name;
  };
  const Step steps[] = {{"基质框选", &Veltrane::set_cell_size, "set_cell_size"},
                        {"框选识别区", &Veltrane::set_ocr_region, "set_ocr_region"},
                        {"校准网格", &Veltrane::set_grid, "set_grid"},
                        {"校准锁定键", &Veltrane::set_lock, "set_lock"}};
  for (int i = 0; i < 4; ++i) {
    auto* b = new QPushButton(QString::fromUtf8(steps[i].label));
    set_width_chars(b, 12);
    grid->addWidget(b, i / 2, i % 2);
    const auto operation = steps[i].operation;
    QObject::connect(b, &QPushButton::clicked, root_,
                     contained(steps[i].name, [this, operation] { (this->*operation)(); }));
  }
  auto* centred = new QHBoxLayout;
  centred->addStretch(1);
  centred->addLayout(grid);
  centred->addStretch(1);
  return centred;
}

void Veltrane::build_panes(QVBoxLayout* column) {
  const double s = layout_scale(root_);
  const int side = scaled(10, s);
  const int above = scaled(5, s);
  // Both panes yield lines to a window too low for all of theirs; the space
  // they do not take goes below them.
  constexpr int kPaneStretch = 10;
  panes_ = new LogPanes(root_);
  QTextEdit* log_area = panes_->log_area();
  log_area->setFont(style::yahei(12));
  set_text_size(log_area, 60, 10);
  let_height_yield(log_area, 10);
  auto* log_box = new QHBoxLayout;
  log_box->setContentsMargins(side, above, side, above);
  log_box->addWidget(log_area);
  log_box->addStretch(1);
  column->addLayout(log_box, kPaneStretch);
  new PaneFitter(root_, log_area, log_area->width(), 2 * side);  // owned by the window

  auto* lock_heading = make_label(QStringLiteral("已锁定列表:"), style::yahei(11, true), QString::fromLatin1(style::kMutedRed));
  lock_heading->setContentsMargins(side, 0, 0, 0);
  column->addWidget(lock_heading, 0, Qt::AlignLeft);

  QTextEdit* lock_area = panes_->lock_list_area();
  lock_area->setFont(style::yahei(12));
  set_text_size(lock_area, 60, 8);
  lock_area->setMinimumWidth(0);  // stretched across the window
  lock_area->setMaximumWidth(QWIDGETSIZE_MAX);
  let_height_yield(lock_area, 8);
  auto* lock_box = new QHBoxLayout;
  lock_box->setContentsMargins(side, above, side, above);
  lock_box->addWidget(lock_area);
  column->addLayout(lock_box, kPaneStretch);
}

void Veltrane::make_scan_control() {
  ScanServices scan{.window = services_.windows,
                    .mouse = services_.mouse,
                    .clock = services_.clock,
                    .ocr = ocr_,
                    .normalizer = normalizer_,
                    .sink = panes_->sink(),
                    .settings = config_.live_texts(),
                    .gold_check_off = gold_check_off_,
                    .weapon_table = weapon_table_,
                    .record_folder = kScanRecordFolder,
                    .pictures = std::make_shared<FailureStore>(
                        std::filesystem::path(), FailureStoreLimits{},
                        [sink = panes_->sink()](const std::string& line) { sink->post_log(line, LogTag::red); }),
                    .clear_own_windows = [](const ScanReach& reach) { return keep_windows_clear_from_any_thread(reach); }};
  ScanControlHooks hooks{.clear_panes = [this] { panes_->clear(); },
                         .show_scanning =
                             [this] {
                               run_btn_->setEnabled(false);
                               run_btn_->setText(QString::fromUtf8(kStartButtonScanning));
                             },
                         .boxes = services_.boxes,
                         .table_problem = [this]() -> std::optional<std::string> {
                           if (auto problem = table_problem()) return problem->reason;
                           return std::nullopt;
                         },
                         .keep_windows_clear = [](const ScanReach& reach) { return keep_windows_clear(reach); }};
  scan_ = std::make_shared<ScanControl>(config_, corrections_file_, std::move(scan), std::move(hooks));
  panes_->set_start_button_return([this] {
    run_btn_->setEnabled(true);
    run_btn_->setText(idle_start_text());
  });
}

void Veltrane::start_key_listener() {
  if (!services_.keys) return;
  // The listener's thread holds the scan control for as long as it runs.
  std::shared_ptr<ScanControl> scan = scan_;
  if (!services_.keys->start([scan](const TypedKey& key) { scan->on_press(key); })) {
    log::warning("key listener", "could not start; the stop key is not available");
  }
}

QString Veltrane::idle_start_text() const {
  const bool read_only = switch_on(kReadOnlySetting, config_.live_texts()->read_only);
  return QString::fromUtf8(read_only ? kStartButtonIdleReadOnly : kStartButtonIdle);
}

void Veltrane::place_community_label() {
  community_label_ = new QLabel(QStringLiteral("群号: %1\n本工具完全免费").arg(QString::fromStdString(services_.community_group)),
                                root_);
  community_label_->setFont(style::yahei(9, true));
  community_label_->setAlignment(Qt::AlignRight | Qt::AlignTop);
  set_colours(community_label_, QStringLiteral("#FF5722"));
  community_label_->show();
  new CornerKeeper(root_, community_label_);  // owned by the window
}

}  // namespace veltrane::ui
