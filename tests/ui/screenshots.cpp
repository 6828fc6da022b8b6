// Draws the program's windows on a real display for the README: the main
// window with a few lines in its panes, the weapon editor, the correction
// dialog. Run by docs/make-screenshots.sh under Xvfb.
#include <filesystem>
#include <fstream>
#include <iostream>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScreen>
#include <QThread>
#include <QWidget>

#include "calibration/qt_monitors.hpp"
#include "tests/support/idle_ports.hpp"
#include "ui/correction_dialog.hpp"
#include "ui/log_panes.hpp"
#include "ui/plan_window.hpp"
#include "ui/screen_scale.hpp"
#include "style/style.hpp"
#include "ui/veltrane.hpp"
#include "ui/weapon_editor.hpp"

namespace {

using namespace veltrane;
namespace fs = std::filesystem;

class PrintedBoxes : public MessageBoxes {
 public:
  void show(BoxKind, const std::string& title, const std::string& text) override {
    std::cerr << title << ": " << text << std::endl;
  }
};

void wait(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
}

void save(const QPixmap& picture, const fs::path& file) {
  if (!picture.save(QString::fromStdString(file.string()))) {
    std::cerr << "cannot write " << file << std::endl;
    std::exit(1);
  }
  std::cout << file.string() << std::endl;
}

QPixmap grab_screen(const QRect& area = {}) {
  QScreen* screen = QGuiApplication::primaryScreen();
  return area.isNull() ? screen->grabWindow(0) : screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
}

// The window with its frame, as it stands on the screen.
QPixmap grab_framed(QWidget* window) { return grab_screen(window->frameGeometry()); }

}  // namespace

int main(int argc, char** argv) {
  // With a picture name, only the main window is drawn, under that name (the
  // main window at another scale).
  if (argc != 2 && argc != 3) {
    std::cerr << "usage: veltrane-screenshots OUTPUT_FOLDER [MAIN_WINDOW_NAME]" << std::endl;
    return 2;
  }
  const std::string main_name = argc == 3 ? argv[2] : "main_window";
  const fs::path out = fs::absolute(argv[1]);
  fs::create_directories(out);
  const fs::path work = fs::temp_directory_path() / "veltrane-screenshots";
  fs::remove_all(work);
  fs::create_directories(work);
  fs::current_path(work);
  std::ofstream("weapon_data.csv", std::ios::binary)
      << "\xEF\xBB\xBF武器,星级,毕业词条1,毕业词条2,毕业词条3\r\n"
         "长夜回响,6星,攻击提升,暴击率提升,终结技充能\r\n"
         "晨光,5星,生命提升,治疗效率提升,\r\n"
         "破晓之刃,6星,攻击提升,源石技艺强度,\r\n"
         "Blue Line,4星,防御提升,,\r\n";
  // A read-only scan's record for the lock plan's window.
  fs::create_directories("scans");
  std::ofstream("scans/扫描_2026-12-16_10-11-31.csv", std::ios::binary)
      << "\xEF\xBB\xBF时间,行,列,识别文本,规范化文本,符合的武器,结果,等待毫秒,锁定状态\r\n"
         "2026-12-16 10:11:32,1,1,攻击提升+26%，暴击率提升+12%，终结技充能+8%,,长夜回响,符合，未点击锁定,210,未锁定\r\n"
         "2026-12-16 10:11:33,1,2,力量提升+20%，意志提升+12%,,,不符合,205,已锁定\r\n"
         "2026-12-16 10:11:33,1,3,生命提升+18%，治疗效率提升+24%,,晨光,符合，未点击锁定,198,已锁定\r\n"
         "2026-12-16 10:11:34,1,4,攻击提升+9%，源石技艺强度+14%,,破晓之刃,符合，未点击锁定,230,未锁定\r\n"
         "2026-12-16 10:11:35,1,5,防御提升+30%，智识提升+12%,,,不符合,201,已锁定\r\n"
         "2026-12-16 10:11:35,1,6,,,,未读到词条,640,未知\r\n"
         "2026-12-16 10:11:36,1,7,防御提升+11%，生命提升+9%,,,不符合,199,未锁定\r\n";
  std::ofstream("config.json", std::ios::binary)
      << R"({"roi": [1210, 260, 520, 300], "grid": {"p11": [180, 220], "p12": [300, 222], "rx": 180, "ry": 220, "rdx": 120, "rdy": 140}, "lock": [1680, 300], "matrix_size": [96, 96], "speed": "0.3", "scroll_pixel_dist": "90"})";

  // As the program does: Qt's scaling off, a scale asked for becomes text zoom.
  const ui::ScalingTakeover scaling = ui::take_over_qt_scaling();
  style::set_text_zoom(scaling.text_zoom);
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  if (scaling.text_zoom != 1.0) {
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * scaling.text_zoom);
    QApplication::setFont(font);
  }
  PrintedBoxes boxes;
  QWidget root;
  ui::VeltraneServices services;
  services.boxes = &boxes;
  auto window = std::make_shared<testing::NoGameWindow>();
  window->origin = ScreenPoint{0, 0};
  services.windows = window;
  services.monitors = std::make_shared<QtMonitorGeometry>();
  services.mouse = std::make_shared<testing::IdleMouse>();
  services.clock = std::make_shared<testing::IdleClock>();
  services.make_ocr = [] { return std::make_unique<testing::BlankOcr>(); };
  services.make_converter = [] { return std::make_unique<testing::IdentityConverter>(); };
  services.community_group = VELTRANE_COMMUNITY_GROUP;
  ui::Veltrane veltrane(&root, std::move(services));
  root.move(40, 40);
  root.show();

  auto sink = veltrane.panes().sink();
  sink->post_log("[系统] 扫描启动，按 'B' 键停止", LogTag::blue);
  sink->post_log("[1-1] 金色物品，识别中...", LogTag::gold);
  sink->post_log("识别文本: 攻击提升，暴击率提升，终结技充能", LogTag::black);
  sink->post_log("[匹配] 长夜回响 → 已锁定", LogTag::green);
  sink->post_log("[1-2] 已锁定，跳过", LogTag::black);
  sink->post_log("[停止] 任务已中止", LogTag::red);
  sink->add_to_lock_list({WeaponRecord{"长夜回响", "6星", "攻击提升", "暴击率提升", "终结技充能"}}, "1-1");
  sink->add_to_lock_list({WeaponRecord{"晨光", "5星", "生命提升", "治疗效率提升", ""}}, "2-4");
  wait(600);
  save(grab_framed(&root), out / (main_name + ".png"));
  if (argc == 3) std::_Exit(0);

  veltrane.edit_weapon_popup();
  wait(400);
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* editor = qobject_cast<ui::WeaponEditor*>(w)) {
      editor->move(40, 40);
      wait(300);
      save(grab_framed(editor), out / "weapon_editor.png");
      editor->close();
    }
  }

  veltrane.add_correction_popup();
  wait(400);
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<ui::CorrectionDialog*>(w)) {
      dialog->move(40, 40);
      dialog->wrong_entry()->setText(QStringLiteral("暴击律"));
      dialog->right_entry()->setText(QStringLiteral("暴击率"));
      wait(300);
      save(grab_framed(dialog), out / "correction_dialog.png");
      dialog->close();
    }
  }

  veltrane.lock_plan_popup();
  wait(400);
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* plan = qobject_cast<ui::PlanWindow*>(w)) {
      plan->move(40, 40);
      plan->resize(900, 460);
      plan->unlock_check()->setChecked(true);
      wait(300);
      save(grab_framed(plan), out / "plan_window.png");
      plan->close();
    }
  }

  std::_Exit(0);
}
