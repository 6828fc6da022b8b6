#pragma once
// The lenient CSV reader and the writer's quoting, on code points.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

struct CsvRecord {
  std::vector<std::u32string> fields;  // empty for a line with no characters
  std::size_t line = 0;                // 1-based line where the record starts
};

// Splits text (byte-order mark already removed) into records. CR LF, LF and a
// lone CR all end a line; a line break inside a quoted field is read as LF. A
// quote inside an unquoted field is an ordinary character, characters after a
// closing quote are appended to the field, and a quoted field that is never
// closed runs to the end of the text. A line with no characters gives a
// record with no fields.
std::vector<CsvRecord> parse_csv(std::u32string_view text);

// One field as the writer writes it: bare, or quoted with inner quotes doubled
// when it holds a comma, a quote, a CR or an LF.
std::string csv_field(std::string_view utf8);

}  // namespace veltrane
