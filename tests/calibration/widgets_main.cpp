// Runs the widget tests on a QApplication; without a display they use the
// offscreen platform.
#include <QApplication>
#include <gtest/gtest.h>

namespace {
// The offscreen platform reports every raise() it cannot carry out; keep the
// test output readable.
void quiet_platform_notes(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.startsWith(QLatin1String("This plugin does not support"))) return;
  qt_message_output(type, context, message);
}
}  // namespace

int main(int argc, char** argv) {
#ifndef _WIN32  // Qt for Windows is built without the offscreen platform
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
  qInstallMessageHandler(quiet_platform_notes);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
