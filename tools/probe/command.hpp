#pragma once
// veltrane-probe subcommands register themselves here, one file each.
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace veltrane::probe {

// Exit status 2 and the usage text when the arguments are wrong.
constexpr int kUsageError = 2;

struct Command {
  std::string usage;  // one line: "ratio A B"
  std::function<int(const std::vector<std::string>& args)> run;
};

std::map<std::string, Command>& commands();

struct Registration {
  Registration(const std::string& name, Command command) { commands().emplace(name, std::move(command)); }
};

// Prints the usage of every command to stderr and gives kUsageError.
int usage_error();

}  // namespace veltrane::probe
