#include "recognition/csv.hpp"

namespace veltrane {

namespace {

enum class State { start_record, start_field, in_field, in_quoted, quote_in_quoted, eat_line_end };

// Feeds characters of one logical line at a time; `end_of_line` marks the
// point after each line's last character (its LF included, when it has one).
class CsvParser {
 public:
  void feed(char32_t c) {
    switch (state_) {
      case State::start_record:
        if (c == U'\n') {  // the LF of a line with no characters
          state_ = State::eat_line_end;
          return;
        }
        state_ = State::start_field;
        [[fallthrough]];
      case State::start_field:
        if (c == U'\n') {
          save_field();
          state_ = State::eat_line_end;
        } else if (c == U'"') {
          state_ = State::in_quoted;
        } else if (c == U',') {
          save_field();
        } else {
          field_ += c;
          state_ = State::in_field;
        }
        return;
      case State::in_field:
        if (c == U'\n') {
          save_field();
          state_ = State::eat_line_end;
        } else if (c == U',') {
          save_field();
          state_ = State::start_field;
        } else {
          field_ += c;
        }
        return;
      case State::in_quoted:
        if (c == U'"') {
          state_ = State::quote_in_quoted;
        } else {
          field_ += c;
        }
        return;
      case State::eat_line_end: return;  // never reached: end_of_line follows every LF
      case State::quote_in_quoted:
        if (c == U'"') {
          field_ += c;
          state_ = State::in_quoted;
        } else if (c == U',') {
          save_field();
          state_ = State::start_field;
        } else if (c == U'\n') {
          save_field();
          state_ = State::eat_line_end;
        } else {
          field_ += c;
          state_ = State::in_field;
        }
        return;
    }
  }

  void end_of_line(std::size_t next_line) {
    switch (state_) {
      case State::in_quoted: return;  // the record goes on
      case State::start_field:
      case State::in_field:
      case State::quote_in_quoted:
        save_field();  // the last line, ended without LF
        break;
      case State::start_record:
      case State::eat_line_end: break;
    }
    records_.push_back({std::move(fields_), record_line_});
    fields_.clear();
    state_ = State::start_record;
    record_line_ = next_line;
  }

  // Text ended inside a quoted field: keep what it holds.
  std::vector<CsvRecord> finish() {
    if (state_ == State::in_quoted) {
      fields_.push_back(std::move(field_));
      records_.push_back({std::move(fields_), record_line_});
    }
    return std::move(records_);
  }

 private:
  void save_field() {
    fields_.push_back(std::move(field_));
    field_.clear();
  }

  State state_ = State::start_record;
  std::u32string field_;
  std::vector<std::u32string> fields_;
  std::vector<CsvRecord> records_;
  std::size_t record_line_ = 1;
};

}  // namespace

std::vector<CsvRecord> parse_csv(std::u32string_view text) {
  CsvParser parser;
  std::size_t line = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c == U'\r') {
      if (i + 1 < text.size() && text[i + 1] == U'\n') ++i;
      c = U'\n';
    }
    parser.feed(c);
    if (c == U'\n') {
      ++line;
      parser.end_of_line(line);
    }
  }
  if (!text.empty() && text.back() != U'\n' && text.back() != U'\r') parser.end_of_line(line + 1);
  return parser.finish();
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
