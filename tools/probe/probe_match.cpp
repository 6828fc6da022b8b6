// veltrane-probe match [--json] TEXT: for every weapon of weapon_data.csv, in
// table order, what each wanted attribute found in the joined OCR text TEXT
// and whether the item fits.
#include <iostream>

#include <nlohmann/json.hpp>

#include "recognition/matcher.hpp"
#include "tools/probe/command.hpp"
#include "tools/probe/probe_recognition.hpp"
#include "util/json_layout.hpp"

namespace veltrane::probe {
namespace {

const char* verdict_name(AttributeVerdict v) {
  switch (v) {
    case AttributeVerdict::hit: return "hit";
    case AttributeVerdict::partial: return "partial";
    case AttributeVerdict::not_found: return "not found";
  }
  return "";
}

std::string dump(const nlohmann::ordered_json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

int run(const std::vector<std::string>& args) {
  bool json = false;
  std::vector<std::string> rest;
  for (const auto& arg : args) {
    if (arg == "--json") {
      json = true;
    } else if (arg.starts_with("--") && arg.size() > 2) {
      return usage_error();
    } else {
      rest.push_back(arg);
    }
  }
  if (rest.size() != 1) return usage_error();
  const std::string& text = rest[0];

  const WeaponTable table = load_program_table();
  const auto normalizer = load_program_normalizer();
  if (!json) std::cout << "text: " << normalizer->clean_text(text) << "\n";
  for (std::size_t i = 0; i < table.size(); ++i) {
    const WeaponRecord& weapon = table[i];
    const MatchExplanation e = explain_attributes(weapon, text, *normalizer);
    if (json) {
      nlohmann::ordered_json line;
      line["index"] = i;
      line["name"] = weapon.name.value_or("");
      line["fits"] = e.fits;
      line["pieces"] = e.pieces;
      nlohmann::ordered_json attributes = nlohmann::ordered_json::array();
      for (const auto& a : e.attributes) {
        nlohmann::ordered_json item;
        item["attribute"] = a.attribute;
        item["piece"] = a.piece ? nlohmann::ordered_json(*a.piece) : nlohmann::ordered_json(nullptr);
        item["ratio"] = a.ratio;
        item["verdict"] = verdict_name(a.verdict);
        attributes.push_back(item);
      }
      line["attributes"] = attributes;
      std::cout << dump(line) << "\n";
      continue;
    }
    std::cout << "#" << i << " " << weapon.name.value_or("") << ": " << (e.fits ? "fits" : "does not fit") << "\n";
    if (e.attributes.empty()) std::cout << "  no wanted attribute\n";
    if (e.pieces.empty()) std::cout << "  no piece\n";
    for (std::size_t w = 0; w < e.attributes.size(); ++w) {
      const auto& a = e.attributes[w];
      std::cout << "  " << w + 1 << ". " << a.attribute << " -> ";
      if (a.piece) {
        std::cout << "piece " << *a.piece << " " << e.pieces[*a.piece] << ", ratio " << format_real(a.ratio) << ", ";
      } else if (!e.pieces.empty()) {
        std::cout << "no piece left above 0, ";
      }
      std::cout << verdict_name(a.verdict) << "\n";
    }
  }
  return 0;
}

const Registration registration("match", {"match [--json] TEXT  how TEXT fits every weapon of weapon_data.csv", run});

}  // namespace
}  // namespace veltrane::probe
