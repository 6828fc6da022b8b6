#include "recognition/csv.hpp"

namespace veltrane {

namespace {

enum class State { start_record, start_field, in_field, in_quoted, quote_in_quoted };

}  // namespace

bool CsvReader::next(CsvRecord& record) {
  record.fields.clear();
  record.field_count = 0;
  record.line = line_;
  if (pos_ >= text_.size()) return false;
  std::string field;
  auto save_field = [&] {
    if (record.field_count++ < kMaxCsvFields) record.fields.push_back(std::move(field));
    field.clear();
  };
  State state = State::start_record;
  while (pos_ < text_.size()) {
    char c = text_[pos_++];
    if (c == '\r') {
      if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
      c = '\n';
    }
    if (c == '\n') {
      ++line_;
      if (state == State::in_quoted) {
        field += '\n';
        continue;
      }
      if (state != State::start_record) save_field();  // a line with no characters has no field
      return true;
    }
    switch (state) {
      case State::start_record:
      case State::start_field:
        if (c == '"') {
          state = State::in_quoted;
        } else if (c == ',') {
          save_field();
          state = State::start_field;
        } else {
          field += c;
          state = State::in_field;
        }
        break;
      case State::in_field:
        if (c == ',') {
          save_field();
          state = State::start_field;
        } else {
          field += c;
        }
        break;
      case State::in_quoted:
        if (c == '"') {
          state = State::quote_in_quoted;
        } else {
          field += c;
        }
        break;
      case State::quote_in_quoted:
        if (c == '"') {
          field += c;
          state = State::in_quoted;
        } else if (c == ',') {
          save_field();
          state = State::start_field;
        } else {
          field += c;
          state = State::in_field;
        }
        break;
    }
  }
  // The text ended inside the record (also inside a quoted field that was
  // never closed): it keeps what it holds.
  save_field();
  return true;
}

std::vector<CsvRecord> parse_csv(std::string_view text) {
  std::vector<CsvRecord> records;
  CsvReader reader(text);
  for (CsvRecord record; reader.next(record);) records.push_back(std::move(record));
  return records;
}

std::string csv_field(std::string_view utf8) {
  if (utf8.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(utf8);
  std::string out = "\"";
  for (char ch : utf8) {
    if (ch == '"') out += '"';
    out += ch;
  }
  out += '"';
  return out;
}

}  // namespace veltrane
