// The main window on the real widgets, with fake platform ports, in a fresh
// working directory per test (the three data files live there).
#include "ui/veltrane.hpp"

#include <fstream>
#include <stdexcept>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <condition_variable>
#ifndef _WIN32
#include <unistd.h>
#endif
#include <mutex>

#include <gtest/gtest.h>

#include "base/build_config.hpp"
#include "calibration/overlays.hpp"
#include "tests/support/idle_ports.hpp"
#include "tests/support/recording_boxes.hpp"
#include "tests/support/scratch_folder.hpp"
#include "ui/correction_dialog.hpp"
#include "ui/log_panes.hpp"
#include "ui/measures.hpp"
#include "ui/plan_window.hpp"
#include "ui/weapon_editor.hpp"
#include "recognition/csv.hpp"
#include "scan/scan_text.hpp"
#include "util/files.hpp"

namespace veltrane::ui {
namespace {

namespace fs = std::filesystem;
using veltrane::testing::RecordedBox;
using veltrane::testing::RecordingBoxes;

constexpr const char* kCompleteConfig =
    R"({"roi": [1, 2, 3, 4], "grid": {"p11": [0, 0], "p12": [0, 0], "rx": 1, "ry": 1, "rdx": 10, "rdy": 10},)"
    R"( "lock": [5, 6], "matrix_size": [96, 96], "speed": "0.35", "scroll_pixel_dist": 140})";

// A table that can serve a scan: a weapon with a wanted attribute.
constexpr const char* kTable = "\xEF\xBB\xBF武器,星级,毕业词条1,毕业词条2,毕业词条3\r\n长夜,6星,攻击,,\r\n";

class FakeMonitors : public MonitorGeometry {
 public:
  ScreenRect virtual_screen() override { return {0, 0, 1920, 1080}; }
  ScreenRect primary_monitor() override { return {0, 0, 1920, 1080}; }
};
class FakeProcess : public ProcessSetup {
 public:
  explicit FakeProcess(std::vector<std::string>& events) : events_(events) {}
  void make_dpi_aware() override {}
  bool is_admin() override { return true; }
  bool relaunch_elevated() override { return false; }
  void set_app_user_model_id(const std::string& id) override { events_.push_back("app id " + id); }

 private:
  std::vector<std::string>& events_;
};
class FakeKeys : public KeyListener {
 public:
  FakeKeys(std::vector<std::string>& events, QWidget& root, std::function<void(const TypedKey&)>& out)
      : events_(events), root_(root), out_(out) {}
  bool start(std::function<void(const TypedKey&)> on_press) override {
    const bool panes = root_.findChildren<QTextEdit*>().size() == 2;
    events_.push_back(panes ? "keys started after the panes" : "keys started before the panes");
    out_ = std::move(on_press);
    return true;
  }

 private:
  std::vector<std::string>& events_;
  QWidget& root_;
  std::function<void(const TypedKey&)>& out_;
};
class VeltraneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = fs::current_path();
    dir_ = testing::unique_temp_path("veltrane-ui-");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    boxes.events = &events;
  }
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w != root.get()) w->close();
    }
    veltrane.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
  }
  static void write(const char* name, const std::string& bytes) {
    std::ofstream(path_from_utf8(name), std::ios::binary) << bytes;
  }

  VeltraneServices services() {
    VeltraneServices s;
    s.boxes = &boxes;
    s.windows = window;
    s.monitors = std::make_shared<FakeMonitors>();
    s.mouse = std::make_shared<veltrane::testing::IdleMouse>();
    s.clock = clock;
    s.process = std::make_shared<FakeProcess>(events);
    s.keys = std::make_unique<FakeKeys>(events, *root, key_callback);
    s.make_ocr = [this]() -> std::unique_ptr<OcrEngine> {
      events.push_back("ocr");
      if (!ocr_failure.empty()) throw std::runtime_error(ocr_failure);
      return std::make_unique<veltrane::testing::BlankOcr>();
    };
    s.make_converter = [this]() -> std::unique_ptr<TextConverter> {
      events.push_back("converter");
      if (!converter_failure.empty()) throw std::runtime_error(converter_failure);
      return std::make_unique<veltrane::testing::IdentityConverter>();
    };
    s.community_group = "123456789";
    return s;
  }
  void construct() {
    veltrane = std::make_unique<Veltrane>(root.get(), services());
    root->show();
    QApplication::processEvents();
  }
  static void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  }
  // The main window's button with this label, found as the user finds it.
  QPushButton* button(const QString& label) const {
    for (QPushButton* b : root->findChildren<QPushButton*>()) {
      if (b->text() == label) return b;
    }
    return nullptr;
  }
  template <class W>
  static W* shown() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* found = qobject_cast<W*>(w); found && found->isVisible()) return found;
    }
    return nullptr;
  }

  fs::path dir_, old_cwd_;
  std::vector<std::string> events;
  RecordingBoxes boxes;
  std::unique_ptr<QWidget> root = std::make_unique<QWidget>();
  std::shared_ptr<veltrane::testing::NoGameWindow> window = std::make_shared<veltrane::testing::NoGameWindow>();
  std::shared_ptr<Clock> clock = std::make_shared<veltrane::testing::IdleClock>();
  std::function<void(const TypedKey&)> key_callback;
  std::string ocr_failure, converter_failure;
  std::unique_ptr<Veltrane> veltrane;
};

TEST_F(VeltraneTest, ConstructionRunsInOrderAndTheWindowOpensDespiteItsBoxes) {
  struct Case {
    const char* ocr_failure;
    const char* converter_failure;
    std::vector<std::string> events;
    bool converter_made;
  };
  const Case cases[] = {
      {"", "", {"app id tamsorin.veltrane.v17", "ocr", "converter", "box 缺少必要文件", "keys started after the panes"}, true},
      {"rec_w160.onnx missing",
       "",
       {"app id tamsorin.veltrane.v17", "ocr", "box 初始化失败", "box 缺少必要文件", "keys started after the panes"},
       false},
      {"",
       "t2s.json missing",
       {"app id tamsorin.veltrane.v17", "ocr", "converter", "box 初始化失败", "box 缺少必要文件",
        "keys started after the panes"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ocr_failure) + c.converter_failure);
    events.clear();
    boxes.boxes.clear();
    ocr_failure = c.ocr_failure;
    converter_failure = c.converter_failure;
    int widgets_at_csv_box = -1;
    boxes.events = nullptr;
    struct Watch : RecordingBoxes {
      QWidget* root;
      int* widgets;
      std::vector<std::string>* log;
      void show(BoxKind kind, const std::string& title, const std::string& text) override {
        RecordingBoxes::show(kind, title, text);
        log->push_back("box " + title);
        if (title == "缺少必要文件") *widgets = static_cast<int>(root->findChildren<QWidget*>().size());
      }
    } watch;
    watch.root = root.get();
    watch.widgets = &widgets_at_csv_box;
    watch.log = &events;
    VeltraneServices s = services();
    s.boxes = &watch;
    {
      Veltrane v(root.get(), std::move(s));
      EXPECT_EQ(events, c.events);
      EXPECT_EQ(widgets_at_csv_box, 0) << "the table's box comes before any widget";
      if (*c.ocr_failure || *c.converter_failure) {
        ASSERT_FALSE(watch.boxes.empty());
        EXPECT_EQ(watch.boxes[0], (RecordedBox{BoxKind::error, "初始化失败", *c.ocr_failure ? c.ocr_failure : c.converter_failure}));
      }
      EXPECT_EQ(v.ocr() != nullptr, !*c.ocr_failure);
      EXPECT_EQ(v.normalizer().has_converter(), c.converter_made);
      EXPECT_EQ(root->windowTitle(), QStringLiteral("Veltranebeta v") + QString::fromUtf8(build::kVersion));
      EXPECT_EQ(root->size(), QSize(540, 880));
      EXPECT_TRUE(root->windowFlags() & Qt::WindowStaysOnTopHint);
      EXPECT_TRUE(v.weapon_table()->empty());
    }
    root = std::make_unique<QWidget>();
  }
}

// A corrections file that does not read (here saved by Notepad as "UTF-8 带
// BOM") no longer ends the program: a box names the file and the fix, the
// log pane keeps it in red, and a scan start refuses the same way until the
// file is mended; the file itself stays as it was.
TEST_F(VeltraneTest, AnUnreadableCorrectionsFileEscapesConstructionNamingTheFix) {
  write("Jiucuo.json", "{not json");
  EXPECT_THROW(Veltrane(root.get(), services()), std::exception);

  // Saved by Notepad as "UTF-8 带 BOM": the report names the file and the fix.
  write("Jiucuo.json", "\xEF\xBB\xBF{\r\n    \"攻去\": \"攻击\"\r\n}");
  try {
    Veltrane v(root.get(), services());
    ADD_FAILURE() << "construction went on";
  } catch (const std::exception& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("Jiucuo.json"), std::string::npos) << what;
    EXPECT_NE(what.find("不要选“UTF-8 带 BOM”"), std::string::npos) << what;
  }
}

TEST_F(VeltraneTest, ACorrectionsFileBrokenWhileRunningRefusesTheScan) {
  write("Jiucuo.json", "{\r\n    \"攻去\": \"攻击\"\r\n}");
  write("config.json", kCompleteConfig);
  write("weapon_data.csv", kTable);
  construct();
  const std::string bom = "\xEF\xBB\xBF{\r\n    \"攻去\": \"攻击\"\r\n}";
  write("Jiucuo.json", bom);
  boxes.boxes.clear();
  QTest::mouseClick(veltrane->run_btn(), Qt::LeftButton);
  settle();
  EXPECT_FALSE(veltrane->running());
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "无法开始扫描");
  EXPECT_NE(boxes.boxes[0].text.find("UTF-8 带 BOM"), std::string::npos) << boxes.boxes[0].text;
  EXPECT_TRUE(veltrane->panes().log_area()->toPlainText().contains(QStringLiteral("[无法开始扫描]")));
  EXPECT_EQ(read_file_bytes("Jiucuo.json"), bom);
}

TEST_F(VeltraneTest, LoadsTheThreeFilesAndShowsTheirState) {
  struct Case {
    const char* config;
    const char* status;
    const char* speed;
    const char* dist;
  };
  const Case cases[] = {
      {nullptr, "❌ 配置不全", "0.2", "90"},
      {R"({"speed": "0.35"})", "❌ 配置不全", "0.35", "90"},
      {kCompleteConfig, "✅ 配置已就绪", "0.35", "140"},
  };
  write("weapon_data.csv", kTable);
  write("Jiucuo.json", "{\r\n    \"攻去\": \"攻击\"\r\n}");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config ? c.config : "no config.json");
    fs::remove("config.json");
    if (c.config) write("config.json", c.config);
    {
    Veltrane v(root.get(), services());
    EXPECT_EQ(v.status_label()->text(), QString::fromUtf8(c.status));
    v.status_label()->ensurePolished();
    EXPECT_EQ(v.status_label()->palette().color(QPalette::WindowText), QColor("green")) << "green in both states";
    EXPECT_EQ(v.speed_entry()->text(), QString::fromUtf8(c.speed));
    EXPECT_EQ(v.dist_entry()->text(), QString::fromUtf8(c.dist));
    EXPECT_EQ(v.speed_text().get(), c.speed);
    ASSERT_EQ(v.weapon_table()->size(), 1u);
    EXPECT_EQ(v.weapon_table()->at(0).name, "长夜");
    ASSERT_EQ(v.corrections()->size(), 1u);
    EXPECT_EQ(v.corrections()->at(0).second, "攻击");
    EXPECT_TRUE(boxes.boxes.empty());
    }
    root = std::make_unique<QWidget>();
  }
}

TEST_F(VeltraneTest, SettingsAreLiveButNothingIsSavedWithoutAScanOrCalibration) {
  write("config.json", kCompleteConfig);
  construct();
  EXPECT_FALSE(veltrane->gold_check_off());
  QTest::mouseClick(veltrane->gold_check(), Qt::LeftButton, {}, QPoint(5, veltrane->gold_check()->height() / 2));
  EXPECT_TRUE(veltrane->gold_check_off());
  QTest::mouseClick(veltrane->gold_check(), Qt::LeftButton, {}, QPoint(5, veltrane->gold_check()->height() / 2));
  EXPECT_FALSE(veltrane->gold_check_off());

  veltrane->speed_entry()->selectAll();
  QTest::keyClicks(veltrane->speed_entry(), "0.5");
  EXPECT_EQ(veltrane->speed_text().get(), "0.5") << "every change reaches the live text";
  veltrane->dist_entry()->clear();
  EXPECT_EQ(veltrane->scroll_distance_text().get(), "");
  veltrane.reset();
  EXPECT_EQ(read_file_bytes("config.json"), kCompleteConfig);
}

TEST_F(VeltraneTest, CommunityLabelStaysTenPixelsFromTheTopRightCorner) {
  construct();
  EXPECT_EQ(root->size(), QSize(540, 880)) << "the window opens at its own size, whatever its contents ask";
  QLabel* label = veltrane->community_label();
  EXPECT_EQ(label->text(), QStringLiteral("群号: 123456789\n本工具完全免费"));
  for (const QSize size : {QSize(540, 880), QSize(800, 600), QSize(500, 900)}) {
    root->resize(size);
    QApplication::processEvents();
    EXPECT_EQ(label->geometry().right() + 1, root->width() - 10) << size.width();
    EXPECT_EQ(label->geometry().top(), 10);
    EXPECT_TRUE(label->isVisible());
  }
}

// Sixty characters where the window has room for them; where it has not (the
// window's own 540 pixels at 12 points), the pane narrows and keeps its frame
// and scroll bar inside the window, 10 pixels from its right edge.
TEST_F(VeltraneTest, LogPaneTextIsSixtyCharactersWideBesideItsScrollBarWhereTheWindowHoldsIt) {
  construct();
  root->show();
  QTextEdit* log = veltrane->panes().log_area();
  const int sixty = 60 * char_width(log->font());
  for (const int window_width : {540, 1000}) {
    SCOPED_TRACE(window_width);
    root->resize(window_width, 880);
    QApplication::processEvents();
    const int text_width = log->viewport()->width() - static_cast<int>(2 * log->document()->documentMargin());
    const QRect pane(log->mapTo(root.get(), QPoint(0, 0)), log->size());
    EXPECT_LE(pane.right() + 1, window_width - 10) << "the pane runs past the window's right edge";
    EXPECT_LE(log->verticalScrollBar()->mapTo(root.get(), QPoint(log->verticalScrollBar()->width(), 0)).x(),
              window_width - 10);
    EXPECT_LT(text_width, sixty + char_width(log->font()));
    if (sixty + 20 + 2 * log->frameWidth() + log->verticalScrollBar()->width() + 10 < window_width) {
      EXPECT_GE(text_width, sixty);
    }
    EXPECT_TRUE(log->verticalScrollBar()->isVisible());
  }
}

TEST_F(VeltraneTest, StartIsRefusedWhileTheCalibrationIsIncomplete) {
  write("config.json", R"({"roi": [1, 2, 3, 4]})");
  construct();
  veltrane->panes().sink()->post_log("earlier line", LogTag::black);
  settle();
  boxes.boxes.clear();
  QTest::mouseClick(veltrane->run_btn(), Qt::LeftButton);
  EXPECT_EQ(boxes.boxes, (std::vector<RecordedBox>{{BoxKind::warning, "提示", "首次运行请完成配置"}}));
  EXPECT_EQ(read_file_bytes("config.json"), R"({"roi": [1, 2, 3, 4]})");
  EXPECT_TRUE(veltrane->panes().log_area()->toPlainText().contains("earlier line"));
  EXPECT_TRUE(veltrane->run_btn()->isEnabled());
}

// Each entry shows at once whether its text will do, and the start refuses one
// that will not, before anything is saved or clicked.
TEST_F(VeltraneTest, SettingEntriesShowAnInvalidTextAndTheStartRefusesIt) {
  write("config.json", kCompleteConfig);
  write("weapon_data.csv", kTable);
  construct();
  QLineEdit* speed = veltrane->speed_entry();
  QLineEdit* dist = veltrane->dist_entry();
  EXPECT_FALSE(speed->property("invalid").toBool());
  EXPECT_EQ(speed->placeholderText(), QStringLiteral("0.3")) << "what an empty entry stands for";
  EXPECT_EQ(speed->toolTip(), QStringLiteral("速度：0 到 10 秒，留空按 0.3 秒计"));

  for (const char* text : {"1e9", "-1", "abc", "nan"}) {
    speed->setText(QString::fromUtf8(text));
    EXPECT_TRUE(speed->property("invalid").toBool()) << text;
    EXPECT_TRUE(speed->toolTip().contains(QString::fromUtf8(std::string("速度“") + text + "”"))) << text;
    EXPECT_TRUE(speed->styleSheet().contains(QStringLiteral("#B71C1C"))) << text;
  }
  const std::string before = read_file_bytes("config.json");
  boxes.boxes.clear();
  QTest::mouseClick(veltrane->run_btn(), Qt::LeftButton);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "设置有误");
  EXPECT_NE(boxes.boxes[0].text.find("速度“nan”不是有效的数字"), std::string::npos) << boxes.boxes[0].text;
  EXPECT_EQ(read_file_bytes("config.json"), before);
  EXPECT_FALSE(veltrane->running());
  EXPECT_TRUE(veltrane->run_btn()->isEnabled());

  speed->setText(QStringLiteral("0.3"));
  EXPECT_FALSE(speed->property("invalid").toBool());
  EXPECT_TRUE(speed->styleSheet().isEmpty());
  dist->setText(QStringLiteral("0"));
  EXPECT_TRUE(dist->property("invalid").toBool());
  EXPECT_TRUE(dist->toolTip().contains(QStringLiteral("翻页距离“0”超出范围")));
}

TEST_F(VeltraneTest, AScanRunsFromTheButtonAndReturnsIt) {
  write("config.json", kCompleteConfig);
  write("weapon_data.csv", kTable);
  construct();
  key_callback(TypedKey{"b"});  // no scan: nothing
  settle();
  EXPECT_TRUE(veltrane->panes().log_area()->toPlainText().isEmpty());

  QTest::mouseClick(veltrane->run_btn(), Qt::LeftButton);
  // The fake game window gives no capture, so the scan ends at once.
  for (int i = 0; i < 200 && !veltrane->run_btn()->isEnabled(); ++i) {
    QTest::qWait(10);
  }
  EXPECT_TRUE(veltrane->run_btn()->isEnabled());
  EXPECT_EQ(veltrane->run_btn()->text(), QStringLiteral("▶ 开始自动扫描"));
  EXPECT_FALSE(veltrane->running());
  const QString log = veltrane->panes().log_area()->toPlainText();
  EXPECT_TRUE(log.startsWith(QStringLiteral("[系统] 扫描启动，按 'B' 键停止"))) << log.toStdString();
  const std::string saved = read_file_bytes("config.json");
  EXPECT_NE(saved.find("\"speed\": \"0.35\""), std::string::npos) << "the scan start saves the live texts";
}

// The bundle's button: the list first, nothing written on "否", then one zip
// beside the data files whose 诊断信息.txt describes this session.
TEST_F(VeltraneTest, TheBundleButtonListsWhatGoesInThenWritesOneZip) {
  write("config.json", kCompleteConfig);
  write("weapon_data.csv", kTable);
  construct();
  QPushButton* bundle = button(QStringLiteral("生成诊断包"));
  ASSERT_NE(bundle, nullptr);
  EXPECT_EQ(bundle, veltrane->bundle_btn());
  auto zips = [this] {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().extension() == ".zip") found.push_back(entry.path());
    }
    return found;
  };

  boxes.answer = false;
  QTest::mouseClick(bundle, Qt::LeftButton);
  ASSERT_EQ(boxes.questions.size(), 1u);
  EXPECT_EQ(boxes.questions[0].title, "生成诊断包");
  for (const char* listed : {"诊断信息.txt", "config.json", "weapon_data.csv"}) {
    EXPECT_NE(boxes.questions[0].text.find(listed), std::string::npos) << listed << "\n" << boxes.questions[0].text;
  }
  EXPECT_TRUE(zips().empty());
  EXPECT_TRUE(boxes.boxes.empty());

  boxes.answer = true;
  QTest::mouseClick(bundle, Qt::LeftButton);
  const std::vector<fs::path> written = zips();
  ASSERT_EQ(written.size(), 1u);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, BoxKind::information);
  EXPECT_NE(boxes.boxes[0].text.find(path_to_utf8(written[0].filename())), std::string::npos) << boxes.boxes[0].text;
#ifndef _WIN32
  FILE* pipe = popen(("unzip -p '" + path_to_utf8(written[0]) + "' 诊断信息.txt").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string info;
  char chunk[4096];
  while (std::size_t n = fread(chunk, 1, sizeof chunk, pipe)) info.append(chunk, n);
  EXPECT_EQ(pclose(pipe), 0);
  for (const char* said : {"版本: ", "1920×1080，位置 (0, 0)，缩放 100%", "游戏窗口: 未找到", "OCR 引擎: 已加载",
                           "还没有做过扫描前检查"}) {
    EXPECT_NE(info.find(said), std::string::npos) << said << "\n" << info;
  }
#endif
}

// Holds the scan worker in its first wait until the test lets it go.
class HeldClock : public Clock {
 public:
  void sleep(double) override {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return open_; });
  }
  double now() override { return 0; }
  void open() {
    std::lock_guard lock(m_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

// A click of the scan that fell on a calibration button must not open an
// overlay for its next clicks to feed: while a scan runs they do nothing.
// The read-only switch comes from config.json like fast mode and names the
// scan the start button starts; that scan says, right after its start line,
// that it clicks no lock.
TEST_F(VeltraneTest, ReadOnlySwitchNamesTheStartButtonAndTheScanItStarts) {
  std::string config = kCompleteConfig;
  config.insert(config.size() - 1, ", \"read_only\": true");
  write("config.json", config);
  write("weapon_data.csv", kTable);
  construct();
  ASSERT_NE(veltrane->read_only_check(), nullptr);
  EXPECT_TRUE(veltrane->read_only_check()->isChecked());
  EXPECT_EQ(veltrane->run_btn()->text(), QStringLiteral("▶ 开始只读扫描"));

  QTest::mouseClick(veltrane->run_btn(), Qt::LeftButton);
  for (int i = 0; i < 200 && !veltrane->run_btn()->isEnabled(); ++i) QTest::qWait(10);
  settle();
  const QStringList lines = veltrane->panes().log_area()->toPlainText().split('\n');
  ASSERT_GE(lines.size(), 2);
  EXPECT_EQ(lines[0], QString::fromUtf8(scan_text::kStartLine));
  EXPECT_EQ(lines[1], QString::fromUtf8(scan_text::kReadOnlyLine));
  EXPECT_EQ(veltrane->run_btn()->text(), QStringLiteral("▶ 开始只读扫描"));

  veltrane->read_only_check()->setChecked(false);
  EXPECT_EQ(veltrane->run_btn()->text(), QStringLiteral("▶ 开始自动扫描"));
  QTest::mouseClick(veltrane->run_btn(), Qt::LeftButton);
  for (int i = 0; i < 200 && !veltrane->run_btn()->isEnabled(); ++i) QTest::qWait(10);
  EXPECT_FALSE(veltrane->panes().log_area()->toPlainText().contains(QString::fromUtf8(scan_text::kReadOnlyLine)))
      << "an ordinary scan says nothing of read-only";
  EXPECT_EQ(veltrane->run_btn()->text(), QStringLiteral("▶ 开始自动扫描"));
  EXPECT_NE(read_file_bytes("config.json").find("\"read_only\": false"), std::string::npos)
      << "switched off, the member stays and says so";
  veltrane->read_only_check()->setChecked(true);
  EXPECT_EQ(veltrane->run_btn()->text(), QStringLiteral("▶ 开始只读扫描"));

}

// One button opens the lock plan's window, on the records in the working
// folder; another press opens another window.
TEST_F(VeltraneTest, ThePlanButtonOpensThePlanWindow) {
  write("weapon_data.csv", kTable);
  fs::create_directories("scans");
  write("scans/扫描_2026-12-16_14-05-33.csv",
        "\xEF\xBB\xBF时间,行,列,识别文本,规范化文本,符合的武器,结果,等待毫秒,锁定状态\r\n"
        "t,1,1,攻击提升,攻击提升,,不符合,1,未锁定\r\n");
  construct();
  ASSERT_NE(veltrane->plan_btn(), nullptr);
  QTest::mouseClick(veltrane->plan_btn(), Qt::LeftButton);
  QTest::mouseClick(veltrane->plan_btn(), Qt::LeftButton);
  settle();
  QList<PlanWindow*> windows;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* p = qobject_cast<PlanWindow*>(w); p && p->isVisible()) windows << p;
  }
  ASSERT_EQ(windows.size(), 2);
  ASSERT_EQ(windows[0]->plan().items.size(), 1u);
  EXPECT_EQ(windows[0]->plan().items[0].action, PlanAction::lock);
  EXPECT_EQ(plan_weapon_names(windows[0]->plan(), windows[0]->plan().items[0]), "长夜");
}

TEST_F(VeltraneTest, CalibrationButtonsDoNothingWhileAScanRuns) {
  write("config.json", kCompleteConfig);
  write("weapon_data.csv", kTable);
  auto held = std::make_shared<HeldClock>();
  clock = held;
  construct();
  QTest::mouseClick(veltrane->run_btn(), Qt::LeftButton);
  ASSERT_TRUE(veltrane->running());
  for (const char* label : {"基质框选", "框选识别区", "校准网格", "校准锁定键"}) {
    QTest::mouseClick(button(QString::fromUtf8(label)), Qt::LeftButton);
    settle();
    int others = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) others += w != root.get() && w->isVisible();
    EXPECT_EQ(others, 0) << label << ": an overlay opened";
  }
  held->open();
  for (int i = 0; i < 200 && !veltrane->run_btn()->isEnabled(); ++i) QTest::qWait(10);
  ASSERT_FALSE(veltrane->running());
  QTest::mouseClick(button(QStringLiteral("校准锁定键")), Qt::LeftButton);
  EXPECT_NE(shown<PointOverlay>(), nullptr) << "after the scan they work again";
}

TEST_F(VeltraneTest, CalibrationButtonsStoreSaveAndRefreshTheReadinessLine) {
  write("config.json", R"({"roi": [1, 2, 3, 4], "matrix_size": [96, 96], "grid": {"p11": [0, 0]}})");
  write("weapon_data.csv", kTable);
  window->origin = ScreenPoint{100, 50};
  construct();
  veltrane->speed_entry()->setText(QStringLiteral("0.4"));
  ASSERT_EQ(veltrane->status_label()->text(), QStringLiteral("❌ 配置不全"));

  QTest::mouseClick(button(QStringLiteral("校准锁定键")), Qt::LeftButton);
  auto* overlay = shown<PointOverlay>();
  ASSERT_NE(overlay, nullptr);
  QTest::mousePress(overlay, Qt::LeftButton, {}, overlay->mapFromGlobal(QPoint(900, 700)));
  settle();
  EXPECT_EQ(veltrane->data()["lock"], nlohmann::ordered_json::parse("[800, 650]"));
  EXPECT_EQ(veltrane->status_label()->text(), QStringLiteral("✅ 配置已就绪"));
  const auto saved = nlohmann::ordered_json::parse(read_file_bytes("config.json"));
  EXPECT_EQ(saved["lock"], veltrane->data()["lock"]);
  EXPECT_EQ(saved["speed"], "0.4") << "a calibration save carries the live texts";

  // Without a game window the grid step stores and saves nothing.
  window->origin.reset();
  const std::string before = read_file_bytes("config.json");
  QTest::mouseClick(button(QStringLiteral("校准网格")), Qt::LeftButton);
  for (QPoint at : {QPoint(300, 200), QPoint(400, 205), QPoint(310, 290)}) {
    auto* pick = shown<PointOverlay>();
    ASSERT_NE(pick, nullptr);
    QTest::mousePress(pick, Qt::LeftButton, {}, pick->mapFromGlobal(at));
    settle();
  }
  EXPECT_EQ(shown<PointOverlay>(), nullptr);
  EXPECT_EQ(veltrane->data()["grid"], nlohmann::ordered_json::parse(R"({"p11": [0, 0]})"));
  EXPECT_EQ(read_file_bytes("config.json"), before);
}

TEST_F(VeltraneTest, TheDistanceAndItsHintFollowTheCalibratedGrid) {
  // A 1440p game calibrated with a pitch of 120, and the window's old hint
  // for 2K typed into the distance.
  write("config.json",
        R"({"roi": [1, 2, 3, 4], "grid": {"p11": [0, 0], "p12": [0, 0], "rx": 1, "ry": 1, "rdx": 120, "rdy": 120},)"
        R"( "lock": [5, 6], "matrix_size": [96, 96], "game_size": [2560, 1440], "scroll_pixel_dist": "140"})");
  write("weapon_data.csv", kTable);
  window->origin = ScreenPoint{100, 50};
  construct();
  EXPECT_EQ(veltrane->dist_entry()->text(), QStringLiteral("140")) << "the user's distance stands at start";
  EXPECT_EQ(veltrane->dist_hint()->text(), QStringLiteral("推荐 120（网格行距）"));

  // The grid calibrated again, with a pitch of 90: the distance follows it.
  auto calibrate_grid = [&](QPoint second_row) {
    QTest::mouseClick(button(QStringLiteral("校准网格")), Qt::LeftButton);
    for (QPoint at : {QPoint(300, 200), QPoint(390, 202), second_row}) {
      auto* pick = shown<PointOverlay>();
      ASSERT_NE(pick, nullptr);
      QTest::mousePress(pick, Qt::LeftButton, {}, pick->mapFromGlobal(at));
      settle();
    }
  };
  calibrate_grid(QPoint(301, 290));
  ASSERT_EQ(veltrane->data()["grid"]["rdy"], 90);
  EXPECT_EQ(veltrane->dist_entry()->text(), QStringLiteral("90"));
  EXPECT_EQ(veltrane->scroll_distance_text().get(), "90");
  EXPECT_TRUE(veltrane->panes().log_area()->toPlainText().contains(
      QStringLiteral("[系统] 翻页距离已按网格行距设为 90 像素（原为 140）")));
  // The game is still known as 1440 high (no window told another size): 90
  // does not agree with the hint for 2K.
  ASSERT_EQ(veltrane->data()["game_size"], nlohmann::ordered_json::parse("[2560, 1440]"));
  EXPECT_EQ(veltrane->dist_hint()->text(), QStringLiteral("推荐 90（网格行距）"));

  // A distance the user sets afterwards stays through a calibration that
  // keeps the pitch, and through the scan start's save.
  veltrane->dist_entry()->setText(QStringLiteral("92"));
  const int lines = veltrane->panes().log_area()->toPlainText().count(QStringLiteral("翻页距离已按网格行距"));
  calibrate_grid(QPoint(302, 290));
  EXPECT_EQ(veltrane->dist_entry()->text(), QStringLiteral("92"));
  EXPECT_EQ(veltrane->panes().log_area()->toPlainText().count(QStringLiteral("翻页距离已按网格行距")), lines);
}

TEST_F(VeltraneTest, EditorSavesTheTableFileAndTheNextEditorShowsItAsWritten) {
  write("weapon_data.csv", "\xEF\xBB\xBF武器,星级,毕业词条1,毕业词条2,毕业词条3\r\n长夜,6星,攻击,,\r\n");
  construct();
  QTest::mouseClick(button(QStringLiteral("修改武器数据")), Qt::LeftButton);
  auto* editor = shown<WeaponEditor>();
  ASSERT_NE(editor, nullptr);
  QTest::mouseClick(editor->add_button(), Qt::LeftButton);
  QTest::mouseClick(editor->add_button(), Qt::LeftButton);
  auto rows = editor->table_rows();
  rows[1].entries[0]->setText(QStringLiteral("  晨星 "));
  rows[1].entries[1]->setText(QStringLiteral("5"));
  rows[2].entries[1]->setText(QStringLiteral("6星"));  // no name: not saved
  rows[2].entries[2]->setText(QStringLiteral("暴击"));
  QTest::mouseClick(editor->save_button(), Qt::LeftButton);
  settle();
  EXPECT_EQ(boxes.boxes.back(), (RecordedBox{BoxKind::information, "成功", "数据已保存！"}));
  EXPECT_EQ(shown<WeaponEditor>(), nullptr);
  ASSERT_EQ(veltrane->weapon_table()->size(), 2u);
  EXPECT_EQ(veltrane->weapon_table()->at(1).stars, "5星");

  QTest::mouseClick(button(QStringLiteral("修改武器数据")), Qt::LeftButton);
  auto* again = shown<WeaponEditor>();
  ASSERT_NE(again, nullptr);
  ASSERT_EQ(again->table_rows().size(), 2u);
  EXPECT_EQ(again->table_rows()[1].entries[0]->text(), QStringLiteral("晨星"));
  EXPECT_EQ(again->table_rows()[1].entries[1]->text(), QStringLiteral("5星"));
}

TEST_F(VeltraneTest, EditorSaveFailureShowsTheReasonAndKeepsTheTable) {
  construct();
  QTest::mouseClick(button(QStringLiteral("修改武器数据")), Qt::LeftButton);
  auto* editor = shown<WeaponEditor>();
  ASSERT_NE(editor, nullptr);
  QTest::mouseClick(editor->add_button(), Qt::LeftButton);
  editor->table_rows()[0].entries[0]->setText(QStringLiteral("长夜"));
  fs::create_directory("weapon_data.csv");  // a folder in the file's place cannot be written
  QTest::mouseClick(editor->save_button(), Qt::LeftButton);
  settle();
  ASSERT_FALSE(boxes.boxes.empty());
  EXPECT_EQ(boxes.boxes.back().kind, BoxKind::error);
  EXPECT_EQ(boxes.boxes.back().title, "保存失败");
  EXPECT_FALSE(boxes.boxes.back().text.empty());
  EXPECT_EQ(shown<WeaponEditor>(), editor);
  EXPECT_TRUE(veltrane->weapon_table()->empty());
}

// A table that cannot serve is named on the readiness line, and the start
// button refuses with the reason before anything is saved or clicked; a
// good table saved from the editor brings the line back.
TEST_F(VeltraneTest, ATableThatCannotServeRefusesTheScanUntilTheEditorSavesAGoodOne) {
  struct Case {
    const char* what;
    const char* bytes;  // null: no file
    const char* status;
  };
  const Case cases[] = {
      {"missing", nullptr, "❌ 武器表缺失"},
      {"empty", "", "❌ 武器表读取失败"},
      {"header only", "\xEF\xBB\xBF武器,星级,毕业词条1,毕业词条2,毕业词条3\r\n", "❌ 武器表为空"},
      {"no known encoding", "\xFF\xFF\xFF\xFF", "❌ 武器表读取失败"},
      {"a short record", "武器,毕业词条1\n长夜,攻击\n晨星\n", "❌ 武器表读取失败"},
      {"no attributes", "武器,星级\n长夜,6星\n", "❌ 武器表没有毕业词条"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("config.json", kCompleteConfig);
    fs::remove("weapon_data.csv");
    if (c.bytes) write("weapon_data.csv", c.bytes);
    construct();
    EXPECT_EQ(veltrane->status_label()->text(), QString::fromUtf8(c.status));
    boxes.boxes.clear();
    QTest::mouseClick(veltrane->run_btn(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(veltrane->running());
    EXPECT_TRUE(veltrane->run_btn()->isEnabled());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "武器表不可用");
    EXPECT_NE(boxes.boxes[0].text.find("修改武器数据"), std::string::npos) << "names the fix: " << boxes.boxes[0].text;
    EXPECT_TRUE(veltrane->panes().log_area()->toPlainText().contains(QString::fromStdString(boxes.boxes[0].text)));
    EXPECT_EQ(read_file_bytes("config.json"), kCompleteConfig) << "nothing saved by a refused start";
    veltrane.reset();
    root = std::make_unique<QWidget>();
  }

  // The editor saves a good table (after its question, for a table that was
  // not read whole): the line recovers and the scan starts.
  boxes.answer = true;
  construct();
  QTest::mouseClick(button(QStringLiteral("修改武器数据")), Qt::LeftButton);
  auto* editor = shown<WeaponEditor>();
  ASSERT_NE(editor, nullptr);
  ASSERT_EQ(editor->table_rows().size(), 1u);
  editor->table_rows()[0].entries[2]->setText(QStringLiteral("攻击"));
  QTest::mouseClick(editor->save_button(), Qt::LeftButton);
  settle();
  EXPECT_EQ(veltrane->status_label()->text(), QStringLiteral("✅ 配置已就绪"));
  QTest::mouseClick(veltrane->run_btn(), Qt::LeftButton);
  for (int i = 0; i < 200 && !veltrane->run_btn()->isEnabled(); ++i) QTest::qWait(10);
  EXPECT_TRUE(veltrane->panes().log_area()->toPlainText().startsWith(QStringLiteral("[系统] 扫描启动")));
}

// After a failed or partial load the editor holds less than the file: it
// says so at its top, and its save asks first, naming both counts; "no"
// leaves the file as it is. Every save keeps the previous file as a backup.
TEST_F(VeltraneTest, AnEditorOverATableNotReadWholeCannotSilentlyShrinkTheFile) {
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t editor_rows;
    const char* file_rows;  // as the question says it
  };
  const Case cases[] = {
      {"a short record", "武器,毕业词条1\n长夜,攻击\n晨星\n破晓,暴击\n曙光,生命\n", 1, "文件中现有 4 行武器"},
      {"too wide a record",
       "武器,毕业词条1\n长夜,攻击\n破晓" + std::string(kMaxCsvFields + 1, ',') + "\n曙光,生命\n", 1, "文件中现有 3 行武器"},
      {"no weapon column", "名称,毕业词条1\n长夜,攻击\n破晓,暴击\n", 0, "文件中现有 2 行武器"},
      {"bytes of no known encoding", "\xFF\xFF\xFF", 0, "文件中的行数无法统计"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("weapon_data.csv", c.bytes);
    fs::remove_all("backups");
    construct();
    QTest::mouseClick(button(QStringLiteral("修改武器数据")), Qt::LeftButton);
    auto* editor = shown<WeaponEditor>();
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->incomplete_line(), nullptr);
    EXPECT_TRUE(editor->incomplete_line()->isVisible());
    EXPECT_TRUE(editor->incomplete_line()->text().contains(QStringLiteral("未能完整读取")));
    EXPECT_EQ(editor->table_rows().size(), c.editor_rows);

    // "No": nothing written, the editor stays.
    boxes.boxes.clear();
    boxes.questions.clear();
    boxes.answer = false;
    QTest::mouseClick(editor->save_button(), Qt::LeftButton);
    settle();
    ASSERT_EQ(boxes.questions.size(), 1u);
    const std::string& question = boxes.questions[0].text;
    EXPECT_NE(question.find(c.file_rows), std::string::npos) << question;
    EXPECT_NE(question.find("编辑器中有 " + std::to_string(c.editor_rows) + " 行"), std::string::npos) << question;
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(read_file_bytes("weapon_data.csv"), c.bytes);
    EXPECT_EQ(shown<WeaponEditor>(), editor);

    // "Yes": written, and the file as it was is among the backups.
    boxes.answer = true;
    QTest::mouseClick(editor->save_button(), Qt::LeftButton);
    settle();
    EXPECT_EQ(boxes.boxes.back(), (RecordedBox{BoxKind::information, "成功", "数据已保存！"}));
    const auto kept = backups_of("weapon_data.csv");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(read_file_bytes(kept[0]), c.bytes);

    // Now whole: the next editor neither warns nor asks.
    QTest::mouseClick(button(QStringLiteral("修改武器数据")), Qt::LeftButton);
    auto* next = shown<WeaponEditor>();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->incomplete_line(), nullptr);
    boxes.questions.clear();
    QTest::mouseClick(next->save_button(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(boxes.questions.empty());
    EXPECT_EQ(backups_of("weapon_data.csv").size(), 1u) << "the same rows again: nothing written, no backup";
    veltrane.reset();
    root = std::make_unique<QWidget>();
  }
}

// A table written by a spreadsheet on Chinese Windows (GBK), and one with a
// traditional header, load as the user typed them; the log pane says that
// the file was converted, and a save writes UTF-8 with its mark.
TEST_F(VeltraneTest, AGbkTableAndATraditionalHeaderLoadAndTheConversionIsLogged) {
  // "武器,星级,毕业词条1\r\n雷鸣,6星,攻击提升\r\n" in GBK.
  write("weapon_data.csv",
        "\xCE\xE4\xC6\xF7\x2C\xD0\xC7\xBC\xB6\x2C\xB1\xCF\xD2\xB5\xB4\xCA\xCC\xF5\x31\x0D\x0A"
        "\xC0\xD7\xC3\xF9\x2C\x36\xD0\xC7\x2C\xB9\xA5\xBB\xF7\xCC\xE1\xC9\xFD\x0D\x0A");
  construct();
  EXPECT_TRUE(boxes.boxes.empty());
  ASSERT_EQ(veltrane->weapon_table()->size(), 1u);
  EXPECT_EQ(veltrane->weapon_table()->at(0).attr1, "攻击提升");
  settle();
  EXPECT_TRUE(veltrane->panes().log_area()->toPlainText().contains(
      QStringLiteral("weapon_data.csv 是 GBK/GB18030 编码，已转换读取")));
  QTest::mouseClick(button(QStringLiteral("修改武器数据")), Qt::LeftButton);
  ASSERT_NE(shown<WeaponEditor>(), nullptr);
  QTest::mouseClick(shown<WeaponEditor>()->save_button(), Qt::LeftButton);
  settle();
  EXPECT_EQ(read_file_bytes("weapon_data.csv"),
            "\xEF\xBB\xBF武器,星级,毕业词条1,毕业词条2,毕业词条3\r\n雷鸣,6星,攻击提升,,\r\n");
  veltrane.reset();
  root = std::make_unique<QWidget>();

  // The traditional header through the program's own converter.
  write("weapon_data.csv", "武器,星級,畢業詞條1,畢業詞條2,畢業詞條3\r\n雷鳴,6星,攻擊提升,,\r\n");
  VeltraneServices s = services();
  s.make_converter = [] { return TextConverter::create(); };
  veltrane = std::make_unique<Veltrane>(root.get(), std::move(s));
  ASSERT_EQ(veltrane->weapon_table()->size(), 1u);
  EXPECT_EQ(veltrane->weapon_table()->at(0).stars, "6星");
  EXPECT_EQ(veltrane->weapon_table()->at(0).attr1, "攻擊提升");
  EXPECT_TRUE(veltrane->normalizer().has_converter()) << "the normaliser keeps the one converter";
}

TEST_F(VeltraneTest, TwoCorrectionDialogsBothReachTheCorrectionsFile) {
  write("Jiucuo.json", "{\r\n    \"攻去\": \"攻\"\r\n}");
  construct();
  QTest::mouseClick(button(QStringLiteral("添加错字纠正")), Qt::LeftButton);
  QTest::mouseClick(button(QStringLiteral("添加错字纠正")), Qt::LeftButton);
  QList<CorrectionDialog*> dialogs;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* d = qobject_cast<CorrectionDialog*>(w); d && d->isVisible()) dialogs << d;
  }
  ASSERT_EQ(dialogs.size(), 2);
  dialogs[0]->wrong_entry()->setText(QStringLiteral(" 攻去 "));
  dialogs[0]->right_entry()->setText(QStringLiteral("攻击"));
  dialogs[1]->wrong_entry()->setText(QStringLiteral("暴机"));
  dialogs[1]->right_entry()->setText(QStringLiteral("暴击"));
  QTest::mouseClick(dialogs[0]->confirm_button(), Qt::LeftButton);
  QTest::mouseClick(dialogs[1]->confirm_button(), Qt::LeftButton);
  settle();
  const auto file = nlohmann::ordered_json::parse(read_file_bytes("Jiucuo.json"));
  EXPECT_EQ(file, nlohmann::ordered_json::parse(R"({"攻去": "攻击", "暴机": "暴击"})"));
  EXPECT_EQ(veltrane->corrections()->size(), 2u);
  // Each save kept the file before it.
  const auto kept = backups_of("Jiucuo.json");
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(read_file_bytes(kept[0]), "{\r\n    \"攻去\": \"攻\"\r\n}");
}

// The configuration saved at a scan's start keeps the file before it; a
// damaged one is set aside at start-up, before anything can replace it, and
// only once however often the program starts with it.
TEST_F(VeltraneTest, ConfigSavesKeepTheirBackupsAndADamagedConfigIsSetAside) {
  write("config.json", "{\"roi\": [1, 2, 3, 4], broken");
  construct();
  EXPECT_TRUE(veltrane->status_label()->text().startsWith(QStringLiteral("❌ 配置不全")));
  veltrane.reset();
  root = std::make_unique<QWidget>();
  construct();
  const auto damaged = backups_of("config.json", "damaged");
  ASSERT_EQ(damaged.size(), 1u);
  EXPECT_EQ(read_file_bytes(damaged[0]), "{\"roi\": [1, 2, 3, 4], broken");
  veltrane.reset();
  root = std::make_unique<QWidget>();

  write("config.json", kCompleteConfig);
  write("weapon_data.csv", kTable);
  construct();
  QTest::mouseClick(veltrane->run_btn(), Qt::LeftButton);
  for (int i = 0; i < 200 && !veltrane->run_btn()->isEnabled(); ++i) QTest::qWait(10);
  const auto kept = backups_of("config.json");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_file_bytes(kept[0]), kCompleteConfig);
}

#ifndef _WIN32
// Saves that fail are told in a box and in red in the log pane, naming the
// file and the fix: at a scan start (a read-only config.json), and in the
// correction dialog (a folder in which no file may be made), which then
// stays open with its texts.
TEST_F(VeltraneTest, FailedSavesAreToldInTheLogPaneAndABox) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes where permissions say no";
  write("config.json", kCompleteConfig);
  write("weapon_data.csv", kTable);
  construct();
  fs::permissions("config.json", fs::perms::owner_read);
  veltrane->speed_entry()->setText(QStringLiteral("0.5"));  // something to save
  QTest::mouseClick(veltrane->run_btn(), Qt::LeftButton);
  settle();
  EXPECT_FALSE(veltrane->running());
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "无法开始扫描");
  EXPECT_NE(boxes.boxes[0].text.find("config.json"), std::string::npos) << boxes.boxes[0].text;
  EXPECT_NE(boxes.boxes[0].text.find("取消勾选“只读”"), std::string::npos) << boxes.boxes[0].text;
  const QString log = veltrane->panes().log_area()->toPlainText();
  EXPECT_TRUE(log.contains(QStringLiteral("[无法开始扫描] 配置保存失败"))) << log.toStdString();
  EXPECT_TRUE(backups_of("config.json").empty()) << "a failed save keeps no backup";
  fs::permissions("config.json", fs::perms::owner_read | fs::perms::owner_write);

  boxes.boxes.clear();
  fs::permissions(".", fs::perms::owner_read | fs::perms::owner_exec);
  QTest::mouseClick(button(QStringLiteral("添加错字纠正")), Qt::LeftButton);
  auto* dialog = shown<CorrectionDialog>();
  ASSERT_NE(dialog, nullptr);
  dialog->wrong_entry()->setText(QStringLiteral("攻去"));
  dialog->right_entry()->setText(QStringLiteral("攻击"));
  QTest::mouseClick(dialog->confirm_button(), Qt::LeftButton);
  settle();
  fs::permissions(".", fs::perms::owner_all);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "添加失败");
  EXPECT_NE(boxes.boxes[0].text.find("不允许写入"), std::string::npos) << boxes.boxes[0].text;
  EXPECT_TRUE(veltrane->panes().log_area()->toPlainText().contains(QStringLiteral("[添加失败]")));
  EXPECT_EQ(shown<CorrectionDialog>(), dialog) << "the dialog stays open";
  EXPECT_EQ(dialog->wrong_entry()->text(), QStringLiteral("攻去"));
}
#endif

// Scan starts with nothing changed leave config.json and its backups as
// they were; the damaged config.json of a start is told with where its copy
// went.
TEST_F(VeltraneTest, StartsWithNothingChangedSaveNothingAndADamagedConfigIsTold) {
  write("config.json", "{\"roi\": [1, 2, 3, 4], broken");
  write("weapon_data.csv", kTable);
  construct();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "配置文件不可用");
  const auto damaged = backups_of("config.json", "damaged");
  ASSERT_EQ(damaged.size(), 1u);
  EXPECT_NE(boxes.boxes[0].text.find(path_to_utf8(damaged[0])), std::string::npos) << boxes.boxes[0].text;
  settle();
  EXPECT_TRUE(veltrane->panes().log_area()->toPlainText().contains(QStringLiteral("[配置文件不可用]")));
  veltrane.reset();
  root = std::make_unique<QWidget>();

  write("config.json", kCompleteConfig);
  write("weapon_data.csv", kTable);
  construct();
  for (int start = 0; start < 4; ++start) {
    QTest::mouseClick(veltrane->run_btn(), Qt::LeftButton);
    for (int i = 0; i < 200 && !veltrane->run_btn()->isEnabled(); ++i) QTest::qWait(10);
  }
  const auto kept = backups_of("config.json");
  ASSERT_EQ(kept.size(), 1u) << "one save, when the first start wrote the live texts";
  EXPECT_EQ(read_file_bytes(kept[0]), kCompleteConfig);
}

}  // namespace
}  // namespace veltrane::ui
