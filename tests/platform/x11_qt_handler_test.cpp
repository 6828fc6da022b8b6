// The X11 backend in a process where Qt's X plugin runs, set up as the program
// does it: the backend first, then the application, whose plugin installs an
// Xlib error handler of its own over the backend's. This program also runs the
// capture tests (x11_capture_test.cpp) in that process.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <memory>

#include "platform/x11/x11_backend.hpp"
#include "tests/platform/x11_harness.hpp"

// Xlib last: its macros clash with Qt's names.
#include "platform/x11/x11_connection.hpp"

namespace veltrane {
namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    server_ = std::make_unique<test::Xvfb>(640, 480);
    backend_ = x11::make_window_access(server_->name());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("DISPLAY", QByteArray::fromStdString(server_->name()));
    app_ = std::make_unique<QGuiApplication>(argc_, argv_);
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  }
  void TearDown() override {
    app_.reset();
    backend_.reset();
    server_.reset();
  }
  static const test::Xvfb& server() { return *server_; }

 private:
  static inline std::unique_ptr<test::Xvfb> server_;
  std::unique_ptr<WindowAccess> backend_;
  std::unique_ptr<QGuiApplication> app_;
  int argc_ = 1;
  char name_[16] = "x11-qt-test";
  char* argv_[2] = {name_, nullptr};
};

[[maybe_unused]] const auto* const qt_environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

int g_later_handler_calls = 0;
int later_handler(Display*, XErrorEvent*) {
  ++g_later_handler_calls;
  return 0;
}

// An id that no client was given.
constexpr Window kNoWindow = 0x7ffff0;

TEST(X11UnderQt, TrapsSeeTheBackendsErrorsAndOtherDisplaysKeepTheirHandler) {
  const auto& server = QtEnvironment::server();
  const x11::DisplayPtr own = x11::open_display(server.name());
  ASSERT_TRUE(own);
  {
    x11::ErrorTrap trap(own.get());
    XMapWindow(own.get(), kNoWindow);
    EXPECT_TRUE(trap.failed()) << "Qt's handler took the error";
    EXPECT_EQ(trap.first_error_code(), BadWindow);
  }

  // Yet another handler after Qt's, and a display that is not the backend's:
  // its errors still reach that handler once the backend's traps have put
  // their own handler back in place.
  XSetErrorHandler(later_handler);
  Display* foreign = XOpenDisplay(server.name().c_str());
  ASSERT_TRUE(foreign);
  {
    x11::ErrorTrap trap(own.get());
    XMapWindow(own.get(), kNoWindow);
    EXPECT_TRUE(trap.failed());
  }
  EXPECT_EQ(g_later_handler_calls, 0) << "the trapped error went past the trap";
  XMapWindow(foreign, kNoWindow);
  XSync(foreign, False);
  EXPECT_EQ(g_later_handler_calls, 1);
  // Untrapped errors of the backend's own displays reach nobody.
  XMapWindow(own.get(), kNoWindow);
  XSync(own.get(), False);
  EXPECT_EQ(g_later_handler_calls, 1);
  XCloseDisplay(foreign);
}

}  // namespace
}  // namespace veltrane
