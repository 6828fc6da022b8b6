#pragma once
// The JSON layout of the program's own files: four spaces per level, one
// member or element per line, {} and [] for empty ones, non-ASCII as itself,
// only '"', '\' and control characters escaped, integers plain, reals in the
// shortest form that reads back (written as Python's repr writes them), CR LF
// line ends and no line end after the last character.
#include <nlohmann/json.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrane {

std::string dump_json_layout(const nlohmann::ordered_json& value);

// A JSON string literal with the escaping rules above.
std::string json_quote(std::string_view utf8);

// An object whose values are all strings, in the layout above, written from
// its members without building a JSON value first.
std::string dump_string_object_layout(const std::vector<std::pair<std::string, std::string>>& members);

// Parses JSON text as the program's files are read: members in file order, a
// repeated key keeps its first place and takes the later value, and an
// integer too large for 64 bits is kept as its digits (a big integer, see
// below) rather than rounded to a real, so that a file read and written again
// keeps it unchanged. A NUL byte anywhere makes the text invalid (it can
// stand neither in JSON nor after it). A parse error gives a discarded value
// and, when `error` is given, the reason. Linear in the text's length, also
// for objects with very many members.
nlohmann::ordered_json parse_json_text(std::string_view text, std::string* error = nullptr);

// A receiver of the parser's events (nlohmann's SAX interface) that keeps the
// reason of a parse error.
class JsonEvents : public nlohmann::json_sax<nlohmann::ordered_json> {
 public:
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override;
  const std::string& error() const { return error_; }

 private:
  friend bool parse_json_events(std::string_view text, JsonEvents& events);
  std::string error_;
};

// Feeds the text's events to `events`, under the rules of parse_json_text (a
// NUL byte anywhere is an error). Gives false on an error, whose reason is
// then events.error().
bool parse_json_events(std::string_view text, JsonEvents& events);

// Big integers are held as a binary value of this subtype holding the digits
// (JSON text never gives a binary value otherwise). The layout writer writes
// the digits back as they were.
inline constexpr std::uint8_t kBigIntegerSubtype = 0x49;
bool is_big_integer(const nlohmann::ordered_json& value);
// The digits of a big integer, "-" in front when negative.
std::string big_integer_digits(const nlohmann::ordered_json& value);

// Shortest text that reads back to the same double, as Python's repr gives
// it: "0.5", "1e-05", "1e+20", "100.0", "0.30000000000000004".
std::string format_real(double value);

}  // namespace veltrane
