#pragma once
// The JSON layout of the program's own files: four spaces per level, one
// member or element per line, {} and [] for empty ones, non-ASCII as itself,
// only '"', '\' and control characters escaped, integers plain, reals in the
// shortest form that reads back (written as Python's repr writes them), CR LF
// line ends and no line end after the last character.
#include <nlohmann/json.hpp>
#include <string>

namespace veltrane {

std::string dump_json_layout(const nlohmann::ordered_json& value);

// A JSON string literal with the escaping rules above.
std::string json_quote(std::string_view utf8);

// Shortest text that reads back to the same double, as Python's repr gives
// it: "0.5", "1e-05", "1e+20", "100.0", "0.30000000000000004".
std::string format_real(double value);

}  // namespace veltrane
