#include <iostream>

#include "tools/probe/command.hpp"

namespace veltrane::probe {

std::map<std::string, Command>& commands() {
  static std::map<std::string, Command> registry;
  return registry;
}

int usage_error() {
  std::cerr << "usage: veltrane-probe COMMAND ARGS...\n";
  for (const auto& [name, command] : commands()) std::cerr << "  veltrane-probe " << command.usage << "\n";
  return kUsageError;
}

}  // namespace veltrane::probe

int main(int argc, char** argv) {
  using namespace veltrane::probe;
  if (argc < 2) return usage_error();
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    usage_error();
    return 0;
  }
  auto it = commands().find(name);
  if (it == commands().end()) return usage_error();
  try {
    return it->second.run(std::vector<std::string>(argv + 2, argv + argc));
  } catch (const std::exception& e) {
    std::cerr << "veltrane-probe " << name << ": " << e.what() << "\n";
    return 1;
  }
}
