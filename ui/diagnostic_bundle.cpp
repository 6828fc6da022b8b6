#include "ui/diagnostic_bundle.hpp"

#include <exception>

#include <QGuiApplication>
#include <QScreen>
#include <QSysInfo>
#include <opencv2/core/version.hpp>

#include "base/build_config.hpp"
#include "util/contain_failure.hpp"
#include "util/files.hpp"
#include "util/log.hpp"
#include "util/system.hpp"

namespace veltrane::ui {

namespace {

std::string compiler() {
#if defined(__clang__)
  return std::string("Clang ") + __clang_version__;
#elif defined(__GNUC__)
  return std::string("GCC ") + __VERSION__;
#elif defined(_MSC_VER)
  return "MSVC " + std::to_string(_MSC_VER);
#else
  return "?";
#endif
}

std::string build_text() {
  std::string text = compiler() + "，Qt " + qVersion() + "，OpenCV " + CV_VERSION;
#ifdef NDEBUG
  text += "，发布构建";
#else
  text += "，调试构建";
#endif
  text += std::string("，") + program_system() + " 程序";
  return text;
}

}  // namespace

DiagnosticFacts gather_diagnostic_facts(const BundleSources& sources, const std::filesystem::path& working_folder) {
  DiagnosticFacts facts{.version = build::kVersion,
                        .build = build_text(),
                        .system = (QSysInfo::prettyProductName() + QStringLiteral("（") + QSysInfo::kernelType() +
                                   QStringLiteral(" ") + QSysInfo::kernelVersion() + QStringLiteral("，") +
                                   QSysInfo::currentCpuArchitecture() + QStringLiteral("）"))
                                      .toStdString(),
                        .working_folder = path_to_utf8(working_folder),
                        .when = std::chrono::system_clock::now()};
  // Qt's own high-DPI scaling is off: a screen's geometry is in physical
  // pixels, and its text scale is its DPI over 96.
  const QScreen* primary = QGuiApplication::primaryScreen();
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect g = screen->geometry();
    facts.screens.push_back({.name = screen->name().toStdString(),
                             .geometry = {g.x(), g.y(), g.width(), g.height()},
                             .scale = screen->logicalDotsPerInch() / 96.0,
                             .primary = screen == primary});
  }
  if (sources.calibrated_size) facts.calibrated = sources.calibrated_size();
  if (sources.ocr_state) facts.ocr_state = sources.ocr_state();

  const bool platform_x11 = QGuiApplication::platformName() == QStringLiteral("xcb");
  if (sources.scanning && sources.scanning()) {
    // The scan's worker uses the window port; it is not asked meanwhile.
    facts.capture_way = "（扫描进行中，未查询游戏窗口）";
  } else if (sources.windows) {
    contain_failure("diagnostic bundle: game window", [&] {
      const std::optional<WindowHandle> window = sources.windows->find_game_window();
      facts.game_found = window.has_value();
      if (!window) return;
      facts.game_origin = sources.windows->game_origin();
      // One capture, so that the backend can tell the way it takes them.
      const BgrImage capture = sources.windows->capture_window(window);
      facts.game = sources.windows->facts(*window);
      if (!facts.game.client_size && !capture.empty()) facts.game.client_size = ClientSize{capture.cols, capture.rows};
      facts.capture_way = facts.game.capture_way;
      if (capture.empty()) facts.capture_way += facts.capture_way.empty() ? "截图失败" : "（截图失败）";
    });
  }
  if (facts.capture_way.empty() && platform_x11) facts.capture_way = "X11：窗口自身的内容（Composite）";
  facts.preflight = last_preflight_text(working_folder);
  return facts;
}

std::vector<std::filesystem::path> make_diagnostic_bundle(MessageBoxes& boxes, const BundleSources& sources) {
  std::filesystem::path folder;
  try {
    folder = std::filesystem::current_path();
    const BundlePlan plan = plan_bundle(folder, diagnostic_info_text(gather_diagnostic_facts(sources, folder)));
    const std::string question = "将把以下内容打包为 zip，保存在程序的工作文件夹\n" + path_to_utf8(folder) +
                                 "\n（只含本程序自己的文件）：\n\n" + describe_bundle(plan) + "\n\n是否生成诊断包？";
    if (!boxes.ask(kBundleButtonText, question)) return {};
    const BundleWritten written = write_bundle(plan, folder, std::chrono::system_clock::now());
    std::string text = written.parts.size() == 1 ? "诊断包已保存：\n" : "诊断包较大，已分为 " +
                                                                         std::to_string(written.parts.size()) +
                                                                         " 个 zip 保存：\n";
    for (const std::filesystem::path& part : written.parts) text += path_to_utf8(part) + "\n";
    text += "\n报告问题时请附上" + std::string(written.parts.size() == 1 ? "这个文件" : "这些文件") + "。";
    if (!written.left_out.empty()) {
      text += "\n\n未能放入：";
      for (const std::string& why : written.left_out) text += "\n" + why;
    }
    boxes.show(BoxKind::information, kBundleButtonText, text);
    return written.parts;
  } catch (const std::exception& e) {
    log::error("diagnostic bundle", e.what());
    boxes.show(BoxKind::error, "诊断包生成失败", std::string("无法生成诊断包：") + e.what());
    return {};
  }
}

}  // namespace veltrane::ui
