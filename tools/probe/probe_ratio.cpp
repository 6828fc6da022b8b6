// veltrane-probe ratio A B: the similarity ratio of two texts.
#include <iostream>

#include "recognition/matcher.hpp"
#include "tools/probe/command.hpp"
#include "util/json_layout.hpp"

namespace veltrane::probe {
namespace {

int run(const std::vector<std::string>& args) {
  if (args.size() != 2) return usage_error();
  std::cout << format_real(similarity_ratio(std::string_view(args[0]), std::string_view(args[1]))) << "\n";
  return 0;
}

const Registration registration("ratio", {"ratio A B          similarity ratio of A (wanted attribute) and B (piece)", run});

}  // namespace
}  // namespace veltrane::probe
