#include "ui/startup.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

#include "tests/support/recording_boxes.hpp"

namespace veltrane::ui {
namespace {

using veltrane::testing::RecordedBox;
using veltrane::testing::RecordingBoxes;

class FakeProcess : public ProcessSetup {
 public:
  enum class Admin { yes, no, check_fails };
  Admin admin = Admin::yes;
  bool relaunch_answer = true;
  bool relaunch_fails = false;
  int relaunches = 0;
  void make_dpi_aware() override {}
  bool is_admin() override {
    if (admin == Admin::check_fails) throw std::runtime_error("shell32 missing");
    return admin == Admin::yes;
  }
  bool relaunch_elevated() override {
    ++relaunches;
    if (relaunch_fails) throw std::runtime_error("ShellExecuteW missing");
    return relaunch_answer;
  }
  void set_app_user_model_id(const std::string&) override {}
};

TEST(RunAsAdmin, OnlyAnAdministratorGoesOnAndOnlyANonAdministratorAsksForElevation) {
  using Admin = FakeProcess::Admin;
  struct Case {
    Admin admin;
    bool relaunch_answer;  // accepted or declined prompt: the answer is no either way
    bool relaunch_fails;
    bool goes_on;
    int relaunches;
  };
  const Case cases[] = {
      {Admin::yes, true, false, true, 0},          {Admin::no, true, false, false, 1},
      {Admin::no, false, false, false, 1},         {Admin::no, true, true, false, 1},
      {Admin::check_fails, true, false, false, 0},
  };
  for (const Case& c : cases) {
    FakeProcess process;
    process.admin = c.admin;
    process.relaunch_answer = c.relaunch_answer;
    process.relaunch_fails = c.relaunch_fails;
    EXPECT_EQ(run_as_admin(process), c.goes_on);
    EXPECT_EQ(process.relaunches, c.relaunches);
  }
}

TEST(HandleException, ShowsTheFailuresKindAndMessageInARunErrorBox) {
  struct Case {
    std::exception_ptr failure;
    std::string report;
  };
  const Case cases[] = {
      {std::make_exception_ptr(std::runtime_error("Jiucuo.json: not valid JSON")),
       "std::runtime_error: Jiucuo.json: not valid JSON"},
      {std::make_exception_ptr(std::invalid_argument("bad")), "std::invalid_argument: bad"},
#if defined(__GNUC__)
      {std::make_exception_ptr(42), "int"},
#else
      // Only the GNU runtime tells the type of a failure that is no std::exception.
      {std::make_exception_ptr(42), "exception"},
#endif
  };
  for (const Case& c : cases) {
    RecordingBoxes boxes;
    handle_exception(c.failure, boxes);
    EXPECT_EQ(boxes.boxes, (std::vector<RecordedBox>{{BoxKind::error, "运行错误", c.report}}));
  }
}

}  // namespace
}  // namespace veltrane::ui
