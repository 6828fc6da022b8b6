// veltrane-probe clean TEXT...: each text normalised as the matcher sees it,
// with the corrections of Jiucuo.json in the current folder.
#include <iostream>

#include "tools/probe/command.hpp"
#include "tools/probe/probe_recognition.hpp"

namespace veltrane::probe {
namespace {

int run(const std::vector<std::string>& args) {
  if (args.empty()) return usage_error();
  const auto normalizer = load_program_normalizer();
  for (const auto& text : args) std::cout << normalizer->clean_text(text) << "\n";
  return 0;
}

const Registration registration("clean", {"clean TEXT...      each text normalised (Jiucuo.json of this folder)", run});

}  // namespace
}  // namespace veltrane::probe
