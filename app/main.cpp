// The program's entry: readies the process, makes sure it runs with
// administrator rights, builds the main window and runs the event loop. The
// process ends when the main window closes, or when the display's connection
// is lost: a running scan is stopped and given the rest of its cell, then the
// process ends without waiting for the key listener.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <string_view>
#include <thread>

#include <QApplication>
#include <QFont>
#include <QWidget>

#include "app/process_setup.hpp"
#include "ocr/ocr_engine.hpp"
#include "platform/platform.hpp"
#include "platform/steady_clock.hpp"
#include "recognition/normalizer.hpp"
#include "scan/exit_safe_mouse.hpp"
#include "ui/qt_message_boxes.hpp"
#include "ui/qt_translation.hpp"
#include "ui/screen_scale.hpp"
#include "style/style.hpp"
#include "ui/startup.hpp"
#include "ui/veltrane.hpp"
#include "util/contain_failure.hpp"
#include "util/log.hpp"
#include "util/resources.hpp"

#ifndef VELTRANE_COMMUNITY_GROUP
#define VELTRANE_COMMUNITY_GROUP "000000000"
#endif

namespace {

using namespace veltrane;

// The scan's mouse, for the exit path: a drag may hold the left button down.
std::shared_ptr<ExitSafeMouse> scan_mouse;

// Stops a running scan and waits for the end of its cell, at most this
// long; set once the main window exists. A cell's work is a capture and an
// OCR run: well within this.
constexpr std::chrono::seconds kScanEndLimit{5};
std::function<void(std::chrono::milliseconds)> stop_scan;

// The status when the display's connection was lost (what Qt would give).
constexpr int kDisplayLostStatus = 1;
// With the display lost, every capture and click fails at once, so a scan
// ends its cell quickly; a cell still in its OCR run gets this long. The
// record is written a whole row at a time, so an end before the cell's row
// leaves it whole.
constexpr std::chrono::milliseconds kScanEndLimitWithoutDisplay{600};
// And the whole way out after a lost display is bounded: should a step of it
// hang (a call into a dead connection), the process ends anyway, saying so.
constexpr std::chrono::milliseconds kDisplayLossExitLimit{900};

[[noreturn]] void end_process(int status) {
  // A scan still running may be in a drag: the button must not stay held
  // after the process, or the user's next moves would drag the game's grid.
  if (scan_mouse) scan_mouse->release_for_exit();
  std::fflush(nullptr);
  std::cout.flush();
  std::cerr.flush();
  // Nothing is destroyed: the scan worker and the key listener may still be
  // running and must neither keep the process alive nor see objects vanish.
  std::_Exit(status);
}

// The display's connection is gone (the X server ended). Qt's X plugin says
// so and would then call exit(), which runs the destructors of everything
// while the scan and the key listener still run. Instead the scan is stopped
// and given a moment for its cell, so that its record ends with a whole row,
// and the process ends as on closing, within a second in any case. A second
// thread arriving here waits for the first to end the process.
[[noreturn]] void end_on_display_loss() {
  static std::atomic<bool> ending{false};
  if (ending.exchange(true)) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  log::error("veltrane", "the connection to the display broke; the program ends");
  std::thread([] {
    std::this_thread::sleep_for(kDisplayLossExitLimit);
    log::error("veltrane", "the way out after the display was lost did not finish in time; the process ends");
    std::fflush(nullptr);
    std::_Exit(kDisplayLostStatus);
  }).detach();
  if (stop_scan) stop_scan(kScanEndLimitWithoutDisplay);
  end_process(kDisplayLostStatus);
}

QtMessageHandler qt_handler = nullptr;

void on_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (qt_handler) qt_handler(type, context, message);
  // Qt 6 words both of its paths to exit() on a lost connection so.
  if (type == QtWarningMsg && message.startsWith(QStringLiteral("The X11 connection broke"))) end_on_display_loss();
}

}  // namespace

int main(int argc, char** argv) {
  // Only the program's own code, whatever the working folder and the
  // environment hold.
  process_setup::restrict_library_search();
  // Diagnostics go to standard error and to a bounded log file beside the
  // data files: a Windows GUI program has no console to show them.
  log::open_file(log::kFileName);
  process_setup::install_crash_handler();  // from here a crash leaves its evidence

  // Before QApplication: the X11 backend starts Xlib's thread support, which
  // must come before any other Xlib call, Qt's included. Its error traps keep
  // working after Qt's X plugin installs an error handler of its own.
  PlatformServices platform;
  try {
    platform = make_platform_services();
  } catch (const std::exception& e) {
    log::error("veltrane", e.what());
    return 1;
  }

  // DPI awareness. The mouse-input settings are those of MouseInput (a pause
  // of 0.01 s after every operation, no fail-safe).
  contain_failure("make_dpi_aware", [&] { platform.process->make_dpi_aware(); });

  // Administrator rights, or an elevated copy and the end of this one.
  if (!ui::run_as_admin(*platform.process)) end_process(0);

  // Every position the program handles is in physical pixels (the game's
  // window, the overlays' picks, the clicks), so Qt's own high-DPI scaling
  // stays off, also where the environment asks Qt for a scale
  // (QT_SCALE_FACTOR, QT_SCREEN_SCALE_FACTORS): otherwise the overlays would
  // report scaled points and every calibration would be off. A scale asked
  // for that way makes the text larger instead. This changes the
  // environment: before any other thread.
  const ui::ScalingTakeover scaling = ui::take_over_qt_scaling();
  style::set_text_zoom(scaling.text_zoom);

  // The OCR engine (four threads for the work inside one recognition) loads
  // on a thread of its own while Qt starts; the window, where it makes its
  // OCR engine, waits for it and takes it, or the reason it could not be made.
  keep_ocr_runtime_telemetry_off();  // changes the environment: before any other thread
  auto ocr_engine = std::async(std::launch::async, [] {
    return std::unique_ptr<OcrEngine>(make_ocr_engine(default_ocr_model_dir(), OcrOptions{4}));
  });

  // The main window. The program takes no command line: Qt gets the program's name only, so
  // Qt's own options (-platform, -style, -reverse, ...) change nothing.
  static char fallback_name[] = "veltrane";
  int qt_argc = 1;
  char* qt_argv[] = {argc > 0 && argv[0] != nullptr ? argv[0] : fallback_name, nullptr};
  QApplication app(qt_argc, qt_argv);
  // From here a lost display ends the program in order, on the thread that
  // runs the window (Qt's X plugin reports it there before it would exit).
  qt_handler = qInstallMessageHandler(on_qt_message);
  take_over_display_loss();
  if (scaling.text_zoom != 1.0) {
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * scaling.text_zoom);
    QApplication::setFont(font);
  }
  // Qt's own texts in Chinese: message boxes' standard buttons read "确定".
  ui::install_qt_translation(app, resources::program_folder());
  QWidget root;
  ui::QtMessageBoxes boxes(&root);

  // From here a failure that escapes is shown in the "运行错误" box.
  try {
    ui::VeltraneServices services;
    services.boxes = &boxes;
    services.windows = std::move(platform.windows);
    services.monitors = std::move(platform.monitors);
    scan_mouse = std::make_shared<ExitSafeMouse>(std::move(platform.mouse));
    services.mouse = scan_mouse;
    services.clock = std::make_shared<SteadyClock>();
    services.process = std::move(platform.process);
    services.keys = std::move(platform.keys);
    services.make_ocr = [&ocr_engine] { return ocr_engine.get(); };
    services.make_converter = [] { return TextConverter::create(); };
    services.community_group = VELTRANE_COMMUNITY_GROUP;

    auto* veltrane = new ui::Veltrane(&root, std::move(services));  // lives until the process ends
    stop_scan = [veltrane](std::chrono::milliseconds limit) { veltrane->stop_scan(limit); };
    root.show();
    if (const auto notice = process_setup::take_crash_notice()) boxes.show(BoxKind::warning, "上次运行异常退出", *notice);
    const int status = app.exec();
    // The window is closed: a scan still running ends after its cell.
    stop_scan(kScanEndLimit);
    end_process(status);
  } catch (...) {
    root.hide();
    ui::handle_exception(std::current_exception(), boxes);
    end_process(1);
  }
}
