// veltrane-probe table: weapon_data.csv of the current folder as the program
// reads it, one JSON object per record; absent fields are left out.
#include <iostream>

#include <nlohmann/json.hpp>

#include "tools/probe/command.hpp"
#include "tools/probe/probe_recognition.hpp"

namespace veltrane::probe {
namespace {

int run(const std::vector<std::string>& args) {
  if (!args.empty()) return usage_error();
  for (const WeaponRecord& record : load_program_table()) {
    nlohmann::ordered_json line = nlohmann::ordered_json::object();
    const std::pair<const char*, const std::optional<std::string>*> fields[] = {
        {"武器", &record.name},       {"星级", &record.stars},      {"毕业词条1", &record.attr1},
        {"毕业词条2", &record.attr2}, {"毕业词条3", &record.attr3},
    };
    for (const auto& [column, value] : fields) {
      if (*value) line[column] = **value;
    }
    std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  }
  return 0;
}

const Registration registration("table", {"table              weapon_data.csv of this folder as read", run});

}  // namespace
}  // namespace veltrane::probe
