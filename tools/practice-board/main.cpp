// practice-board: a simulated game window for learning the calibration and
// for end-to-end tests. Run with --help for its options.
#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QTimer>
#include <cstdio>
#include <iostream>
#include <memory>
#ifdef _WIN32
#include <windows.h>
#else
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "tools/practice-board/board_model.hpp"
#include "tools/practice-board/board_render.hpp"
#include "tools/practice-board/board_window.hpp"
#include "tools/practice-board/demo_inventory.hpp"
#include "util/json_layout.hpp"

namespace {

#ifndef _WIN32
int signal_pipe[2] = {-1, -1};

void on_signal(int sig) {
  const char c = static_cast<char>(sig);
  [[maybe_unused]] auto n = ::write(signal_pipe[1], &c, 1);
}

// SIGUSR1 writes the state file; SIGTERM and SIGINT write it and quit. The
// signals reach the event loop through a socket pair.
void write_state_on_signals(QCoreApplication& app, board::BoardWindow& window) {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signal_pipe) != 0) return;
  auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [&window] {
    char c = 0;
    if (::read(signal_pipe[0], &c, 1) != 1) return;
    window.write_state();
    if (c != SIGUSR1) QApplication::quit();
  });
  std::signal(SIGUSR1, on_signal);
  std::signal(SIGTERM, on_signal);
  std::signal(SIGINT, on_signal);
}
#else
// Windows has no such signals: --live-state keeps the state file current, and
// closing the window writes it once more.
void write_state_on_signals(QCoreApplication&, board::BoardWindow&) {}
#endif

bool parse_pair(const QString& text, QChar sep, int& a, int& b) {
  const auto parts = text.split(sep);
  if (parts.size() != 2) return false;
  bool ok1 = false, ok2 = false;
  a = parts[0].trimmed().toInt(&ok1);
  b = parts[1].trimmed().toInt(&ok2);
  return ok1 && ok2;
}

int fail(const std::string& message) {
  std::cerr << "practice-board: " << message << "\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Printing the calibration or the help needs no display.
  bool needs_display = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--print-calibration" || arg == "--help" || arg == "-h") needs_display = false;
    if (arg == "--render" && !qEnvironmentVariableIsSet("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  // Like the game, the board draws in physical pixels whatever the screen's scale.
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
#ifdef _WIN32
  // And like the game it says so to Windows, which would otherwise stretch
  // its window as a bitmap on a scaled screen.
  // Per monitor, version 2 where the system knows it; else per monitor
  // (Wine 8 knows only that one); else the whole system's scale.
  using SetAwareness = BOOL(WINAPI*)(HANDLE);
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  const auto set_awareness = user32 ? reinterpret_cast<SetAwareness>(reinterpret_cast<void*>(
                                          GetProcAddress(user32, "SetProcessDpiAwarenessContext")))
                                    : nullptr;
  const auto context = [](INT_PTR value) { return reinterpret_cast<HANDLE>(value); };
  if (!set_awareness || (!set_awareness(context(-4)) && !set_awareness(context(-3)))) SetProcessDPIAware();
#endif
  std::unique_ptr<QCoreApplication> app_holder(needs_display ? new QApplication(argc, argv)
                                                             : new QCoreApplication(argc, argv));
  QCoreApplication& app = *app_holder;
  QCoreApplication::setApplicationName(QStringLiteral("practice-board"));

  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("A simulated game window: an inventory grid of 9 columns, an attribute panel with a lock "
                     "icon. Left click a cell to open it, click the lock icon to toggle the lock, drag the grid "
                     "to scroll it. SIGUSR1 writes the state file; it is also written on exit."));
  parser.addHelpOption();
  QCommandLineOption size_opt("size", "Window size, for example 1920x1080 or 1280x720.", "WxH", "1920x1080");
  QCommandLineOption pos_opt("pos", "Top-left corner of the window on screen.", "X,Y");
  QCommandLineOption inventory_opt("inventory", "Inventory JSON file (default: a built-in demo inventory).",
                                   "file");
  QCommandLineOption state_opt("state", "Where to write the state JSON (locks, clicks, events).", "file");
  QCommandLineOption live_opt("live-state", "Write the state file after every change too.");
  QCommandLineOption cn_opt("title-cn", "Title the window 终末地 instead of Endfield.");
  QCommandLineOption delay_opt("panel-delay",
                               "Delay before the panel appears after a click; the panel shown before stays until then. "
                               "MIN-MAX draws each click's delay from that range.",
                               "ms", "0");
  QCommandLineOption fade_opt("panel-fade", "A new panel fades in over this long.", "ms", "0");
  QCommandLineOption drop_opt("drop-lock-click",
                              "Lose the n-th click on the lock icon (counted from 1), as a game under load may; may be "
                              "given more than once.",
                              "n");
  QCommandLineOption noise_opt("noise", "Grey-level noise on the attribute text (standard deviation).", "sigma",
                               "0");
  QCommandLineOption blur_opt("blur", "Box blur of the attribute text.", "radius", "0");
  QCommandLineOption font_opt("font", "Font family of the panel.", "family", "Noto Sans CJK SC");
  QCommandLineOption blank_opt("blank", "Draw the whole window black, as a capture that the system withholds.");
  QCommandLineOption washed_opt("washed-out",
                                "Wash the colours out (greyed, dark parts lifted), as an HDR screen's picture read "
                                "without HDR.");
  QCommandLineOption minimised_opt("minimised", "Minimise the window a second after it shows.");
  QCommandLineOption stutter_opt("stutter",
                                 "Drop frames as a stuttering game does: draw nothing for MS of every PERIOD "
                                 "milliseconds (0 < MS < PERIOD <= 60000). Clicks still count meanwhile; what they "
                                 "change, and a fade's progress, shows when the stall ends.",
                                 "MS/PERIOD");
  QCommandLineOption minimise_after_opt("minimise-after",
                                        "Minimise the window MS milliseconds after the first click on a cell "
                                        "(as a scan starts).",
                                        "MS");
  QCommandLineOption move_after_opt("move-after",
                                    "Move the window's top-left corner to the screen point X,Y, MS milliseconds "
                                    "after the first click on a cell.",
                                    "MS:X,Y");
  QCommandLineOption calib_opt("print-calibration",
                               "Print the calibration that fits this size (and --pos) as config.json and exit.");
  QCommandLineOption render_opt("render", "Write a picture of the board (first item opened) and exit.", "png");
  parser.addOptions({render_opt, size_opt, pos_opt, inventory_opt, state_opt, live_opt, cn_opt, delay_opt, noise_opt, blur_opt,
                     font_opt, calib_opt, drop_opt, blank_opt, washed_opt, minimised_opt, fade_opt, stutter_opt,
                     minimise_after_opt, move_after_opt});
  parser.process(app);

  int width = 0, height = 0;
  if (!parse_pair(parser.value(size_opt), 'x', width, height)) return fail("--size must look like 1920x1080");
  int pos_x = 0, pos_y = 0;
  const bool has_pos = parser.isSet(pos_opt);
  if (has_pos && !parse_pair(parser.value(pos_opt), ',', pos_x, pos_y)) return fail("--pos must look like 0,0");

  board::Geometry geometry;
  try {
    geometry = board::geometry_for(width, height);
  } catch (const std::exception& e) {
    return fail(e.what());
  }

  if (parser.isSet(calib_opt)) {
    std::cout << veltrane::dump_json_layout(board::calibration_json(geometry, pos_x, pos_y)) << "\n";
    return 0;
  }

  std::vector<board::Item> items;
  try {
    items = parser.isSet(inventory_opt) ? board::load_inventory(parser.value(inventory_opt).toStdU16String())
                                        : board::demo_inventory();
  } catch (const std::exception& e) {
    return fail(e.what());
  }

  board::WindowOptions options;
  options.title = parser.isSet(cn_opt) ? QStringLiteral("终末地") : QStringLiteral("Endfield");
  options.render.font_family = parser.value(font_opt);
  options.render.noise_sigma = parser.value(noise_opt).toDouble();
  options.render.blur_radius = parser.value(blur_opt).toDouble();
  options.render.blank = parser.isSet(blank_opt);
  options.render.washed_out = parser.isSet(washed_opt);
  {
    const QString delay = parser.value(delay_opt);
    int low = 0, high = 0;
    bool ok = false;
    if (delay.contains('-')) {
      ok = parse_pair(delay, '-', low, high) && low >= 0 && low <= high;
    } else {
      low = high = delay.toInt(&ok);
      ok = ok && low >= 0;
    }
    if (!ok) return fail("--panel-delay takes milliseconds, or MIN-MAX with MIN <= MAX");
    options.panel_delay_min_ms = low;
    options.panel_delay_max_ms = high;
    bool fade_ok = false;
    options.panel_fade_ms = parser.value(fade_opt).toInt(&fade_ok);
    if (!fade_ok || options.panel_fade_ms < 0) return fail("--panel-fade takes milliseconds from 0");
  }
  if (parser.isSet(stutter_opt)) {
    const auto stutter = board::parse_stutter(parser.value(stutter_opt).toStdString());
    if (!stutter) return fail("--stutter takes MS/PERIOD in milliseconds, 0 < MS < PERIOD <= 60000, as 45/75");
    options.stutter = *stutter;
    // The periods count from the start.
    options.stutter.epoch_ms = QDateTime::currentMSecsSinceEpoch();
  }
  if (parser.isSet(minimise_after_opt)) {
    bool ok = false;
    options.minimise_after_ms = parser.value(minimise_after_opt).toInt(&ok);
    if (!ok || options.minimise_after_ms < 0) return fail("--minimise-after takes milliseconds from 0");
  }
  if (parser.isSet(move_after_opt)) {
    const QStringList parts = parser.value(move_after_opt).split(':');
    bool ok = parts.size() == 2;
    int x = 0, y = 0;
    if (ok) options.move_after_ms = parts[0].toInt(&ok);
    ok = ok && options.move_after_ms >= 0 && parse_pair(parts[1], ',', x, y);
    if (!ok) return fail("--move-after takes MS:X,Y, as 3000:400,200");
    options.move_to = QPoint(x, y);
  }
  if (parser.isSet(state_opt)) options.state_file = parser.value(state_opt).toStdU16String();
  options.live_state = parser.isSet(live_opt);

  if (parser.isSet(render_opt)) {
    board::BoardModel model(geometry, std::move(items));
    const auto& g = model.geometry();
    model.click(g.first_x, g.first_y, 0);
    if (!board::render_board(model, options.render).save(parser.value(render_opt))) return fail("cannot write the picture");
    return 0;
  }

  board::BoardModel model(geometry, std::move(items));
  std::vector<int> dropped;
  for (const QString& n : parser.values(drop_opt)) {
    bool ok = false;
    dropped.push_back(n.toInt(&ok));
    if (!ok || dropped.back() < 1) return fail("--drop-lock-click takes a whole number from 1");
  }
  model.drop_lock_clicks(std::move(dropped));
  board::BoardWindow window(std::move(model), options);

  write_state_on_signals(app, window);
  QObject::connect(&app, &QApplication::aboutToQuit, [&window] { window.write_state(); });

  if (has_pos) window.move(pos_x, pos_y);
  window.show();
  // Shown first, so that its place is known and it can be found, then
  // minimised as a user does.
  if (parser.isSet(minimised_opt)) QTimer::singleShot(1000, &window, [&window] { window.showMinimized(); });
  return QApplication::exec();
}
