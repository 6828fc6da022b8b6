#pragma once
// Start-up steps that do not need a window: the rights check with its
// elevated relaunch, and the report of a failure that escapes start-up.
#include <exception>
#include <string>

#include "platform/ports.hpp"
#include "util/message_box.hpp"

namespace veltrane::ui {

// Yes when the process has administrator rights. Otherwise asks for an
// elevated copy of the program and answers no, whatever came of the request;
// a failure of the check or of the request also answers no.
bool run_as_admin(ProcessSetup& process) noexcept;

// The failure's report: its kind, ": " and its message (this build keeps no
// trace of the calls it passed through).
std::string failure_report(std::exception_ptr failure);

// The last-resort handler: the report in the log and in an error box titled
// "运行错误"; returns when the box is closed.
void handle_exception(std::exception_ptr failure, MessageBoxes& boxes) noexcept;

}  // namespace veltrane::ui
