#pragma once
// The lenient CSV reader and the writer's quoting, on UTF-8 text. The
// separators (comma, quote, CR, LF) are ASCII, which never occurs inside a
// multi-byte UTF-8 sequence, so the reader works on bytes.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

// The most fields a record keeps. A record with more counts them all but
// keeps only the first ones, so that a line of separators cannot make the
// reader hold a string for each of them.
inline constexpr std::size_t kMaxCsvFields = 1024;

struct CsvRecord {
  std::vector<std::string> fields;  // the first kMaxCsvFields fields; empty for a line with no characters
  std::size_t field_count = 0;      // all the record's fields, kept or not
  std::size_t line = 0;             // 1-based line where the record starts
};

// Reads records one at a time, so that only the record at hand is held.
// CR LF, LF and a lone CR all end a line; a line break inside a quoted field
// is read as LF. A quote inside an unquoted field is an ordinary character,
// characters after a closing quote are appended to the field, and a quoted
// field that is never closed runs to the end of the text. A line with no
// characters gives a record with no fields.
class CsvReader {
 public:
  // `text`: the file's text without its byte-order mark; it must outlive the reader.
  explicit CsvReader(std::string_view text) : text_(text) {}

  // Replaces `record` with the next record; false at the end of the text.
  bool next(CsvRecord& record);

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
};

// Every record of the text.
std::vector<CsvRecord> parse_csv(std::string_view text);

// One field as the writer writes it: bare, or quoted with inner quotes doubled
// when it holds a comma, a quote, a CR or an LF.
std::string csv_field(std::string_view utf8);

}  // namespace veltrane
