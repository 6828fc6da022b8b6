// The main window's layout at one text scale, on one screen: the process is
// started with the text DPI (QT_FONT_DPI), a scale asked of Qt
// (QT_SCALE_FACTOR) and the screen's size as the desktop would give them, and
// the window must fit the screen with nothing overlapping, cut or outside it.
// Expectations that depend on the case come from the environment:
// VELTRANE_LAYOUT_SIZE ("540x880": the window's exact size).
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTextEdit>
#include <QWidget>
#include <gtest/gtest.h>

#include "calibration/qt_monitors.hpp"
#include "style/style.hpp"
#include "tests/support/idle_ports.hpp"
#include "tests/support/recording_boxes.hpp"
#include "tests/support/scratch_folder.hpp"
#include "ui/log_panes.hpp"
#include "ui/screen_scale.hpp"
#include "ui/veltrane.hpp"

namespace veltrane::ui {
namespace {

namespace fs = std::filesystem;

QString describe(const QWidget* w) {
  if (auto* label = qobject_cast<const QLabel*>(w)) return "label \"" + label->text() + "\"";
  if (auto* button = qobject_cast<const QAbstractButton*>(w)) return "button \"" + button->text() + "\"";
  return QString::fromLatin1(w->metaObject()->className()) + " " + w->objectName();
}

// The widgets a user sees and reads: labels, buttons, entries and the panes
// (not the parts inside a pane).
std::vector<QWidget*> visible_leaves(QWidget* root) {
  std::vector<QWidget*> leaves;
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(root)) continue;
    const bool leaf = qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                      qobject_cast<QTextEdit*>(w);
    if (!leaf) continue;
    bool inside_pane = false;
    for (QWidget* p = w->parentWidget(); p != nullptr && p != root; p = p->parentWidget())
      inside_pane = inside_pane || qobject_cast<QTextEdit*>(p) != nullptr;
    if (!inside_pane) leaves.push_back(w);
  }
  return leaves;
}

QRect in_window(QWidget* w, QWidget* root) { return QRect(w->mapTo(root, QPoint(0, 0)), w->size()); }

class Layout : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(folder_.path());
    std::ofstream("weapon_data.csv", std::ios::binary) << "\xEF\xBB\xBF武器,星级,毕业词条1,毕业词条2,毕业词条3\r\n";
    root_ = std::make_unique<QWidget>();
    VeltraneServices services;
    services.boxes = &boxes_;
    services.windows = std::make_shared<testing::NoGameWindow>();
    services.monitors = std::make_shared<QtMonitorGeometry>();
    services.mouse = std::make_shared<testing::IdleMouse>();
    services.clock = std::make_shared<testing::IdleClock>();
    services.make_ocr = [] { return std::make_unique<testing::BlankOcr>(); };
    services.make_converter = [] { return std::make_unique<testing::IdentityConverter>(); };
    services.community_group = "123456789";
    veltrane_ = std::make_unique<Veltrane>(root_.get(), std::move(services));
    // The end-of-scan summary is the longest line the log pane shows.
    auto sink = veltrane_->panes().sink();
    for (int i = 0; i < 14; ++i) sink->post_log("[系统] 扫描结束：读取 40 个金色格子，锁定 9 件，原已锁定 1 件，未读 0 件", LogTag::blue);
    root_->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    veltrane_.reset();
    root_.reset();
    fs::current_path(previous_);
  }

  testing::ScratchFolder folder_;
  fs::path previous_;
  testing::RecordingBoxes boxes_;
  std::unique_ptr<QWidget> root_;
  std::unique_ptr<Veltrane> veltrane_;
};

TEST_F(Layout, TheWindowFitsTheScreenWithNothingOverlappingCutOrOutside) {
  QWidget* root = root_.get();
  const QRect available = root->screen()->availableGeometry();
  const double scale = layout_scale(root);
  SCOPED_TRACE("text scale " + std::to_string(scale) + ", window " + std::to_string(root->width()) + "x" +
               std::to_string(root->height()) + " on " + std::to_string(available.width()) + "x" +
               std::to_string(available.height()));

  // The window: its own size where the screen holds it, grown with the text,
  // never larger than the screen.
  if (const QByteArray size = qgetenv("VELTRANE_LAYOUT_SIZE"); !size.isEmpty()) {
    const QList<QByteArray> sides = size.split('x');
    ASSERT_EQ(sides.size(), 2);
    EXPECT_EQ(root->size(), QSize(sides[0].toInt(), sides[1].toInt()));
  }
  EXPECT_LE(root->width(), available.width());
  EXPECT_LE(root->height(), available.height());
  EXPECT_TRUE(root->width() >= scaled(540, scale) || root->width() >= available.width() - scaled(8, scale))
      << "the window did not grow with its text";

  const QRect window = root->rect();
  const auto leaves = visible_leaves(root);
  ASSERT_GT(leaves.size(), 15u);
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    QWidget* a = leaves[i];
    const QRect ra = in_window(a, root);
    EXPECT_TRUE(window.contains(ra)) << describe(a).toStdString() << " lies outside the window";
    // Text is not cut: a label or button is at least as large as its text asks.
    if (qobject_cast<QLabel*>(a) || qobject_cast<QAbstractButton*>(a)) {
      const QSize needs = a->minimumSizeHint();
      EXPECT_GE(a->width(), needs.width()) << describe(a).toStdString() << " is cut at the side";
      EXPECT_GE(a->height(), needs.height()) << describe(a).toStdString() << " is cut below";
    }
    for (std::size_t j = i + 1; j < leaves.size(); ++j) {
      QWidget* b = leaves[j];
      EXPECT_FALSE(ra.intersects(in_window(b, root)))
          << describe(a).toStdString() << " overlaps " << describe(b).toStdString();
    }
  }

  // The log pane keeps its frame and scroll bar inside the window, with its
  // margin, and shows at least a few lines.
  QTextEdit* log = veltrane_->panes().log_area();
  const int margin = scaled(10, scale);
  EXPECT_LE(in_window(log, root).right() + 1 + margin, root->width());
  QScrollBar* bar = log->verticalScrollBar();
  ASSERT_TRUE(bar->isVisible());
  EXPECT_LE(in_window(bar, root).right() + 1, root->width());
  EXPECT_GE(log->viewport()->height(), 3 * log->fontMetrics().lineSpacing());
  QTextEdit* locked = veltrane_->panes().lock_list_area();
  EXPECT_GE(locked->viewport()->height(), 3 * locked->fontMetrics().lineSpacing());
}

// Qt's scale variables are all taken away; the scale they asked for becomes
// the text zoom (within reason), whatever their form.
TEST(ScaleVariables, AreRemovedAndTheirScaleKeptAsTextZoom) {
  struct Case {
    std::map<std::string, std::string> env;
    double zoom;
  };
  const Case cases[] = {
      {{}, 1.0},
      {{{"QT_SCALE_FACTOR", "1.25"}}, 1.25},
      {{{"QT_SCREEN_SCALE_FACTORS", "eDP-1=1.5;HDMI-1=1;"}}, 1.5},
      {{{"QT_SCREEN_SCALE_FACTORS", "2"}, {"QT_SCALE_FACTOR", "1.5"}}, 3.0},
      {{{"QT_SCALE_FACTOR", "abc"}, {"QT_AUTO_SCREEN_SCALE_FACTOR", "1"}}, 1.0},
      {{{"QT_SCALE_FACTOR", "-2"}}, 1.0},
      {{{"QT_SCALE_FACTOR", "40"}}, 4.0},
  };
  for (const Case& c : cases) {
    const ScalingTakeover found = read_scale_variables([&c](const char* name) -> std::optional<std::string> {
      const auto it = c.env.find(name);
      return it == c.env.end() ? std::nullopt : std::optional<std::string>(it->second);
    });
    EXPECT_DOUBLE_EQ(found.text_zoom, c.zoom);
    EXPECT_EQ(found.removed, c.env);
  }
}

// The window's size: grown by the scale, within the screen's free area.
TEST(MainWindowSize, GrowsWithTheScaleWithinTheScreen) {
  EXPECT_EQ(main_window_size({540, 880}, 1.0, QRect(0, 0, 1920, 1080)), QSize(540, 880));
  EXPECT_EQ(main_window_size({540, 880}, 1.5, QRect(0, 0, 2400, 2000)), QSize(810, 1320));
  EXPECT_EQ(main_window_size({540, 880}, 1.25, QRect(0, 0, 1366, 728)), QSize(675, 688));
  EXPECT_EQ(main_window_size({540, 880}, 2.0, QRect(0, 0, 1920, 1080)), QSize(1080, 1016));
  EXPECT_EQ(main_window_size({540, 880}, 1.0, QRect()), QSize(540, 880));
}

}  // namespace
}  // namespace veltrane::ui

int main(int argc, char** argv) {
  // As the program starts: Qt's own scaling off, a scale asked of Qt kept as
  // a text zoom.
  const veltrane::ui::ScalingTakeover scaling = veltrane::ui::take_over_qt_scaling();
  veltrane::style::set_text_zoom(scaling.text_zoom);
  QApplication app(argc, argv);
  if (scaling.text_zoom != 1.0) {
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * scaling.text_zoom);
    QApplication::setFont(font);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
