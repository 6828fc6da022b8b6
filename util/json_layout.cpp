#include "util/json_layout.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <vector>

namespace veltrane {

namespace {

void append_json_quote(std::string& out, std::string_view s) {
  out.push_back('"');
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

// The members of an object at `depth`, one a line: `key_of` and
// `append_value` take a member.
template <class Members, class KeyOf, class AppendValue>
void append_object(std::string& out, int depth, const Members& members, KeyOf key_of, AppendValue append_value) {
  if (members.begin() == members.end()) {
    out += "{}";
    return;
  }
  const std::string indent(static_cast<std::size_t>(4 * (depth + 1)), ' ');
  out += "{\r\n";
  bool first = true;
  for (const auto& member : members) {
    if (!first) out += ",\r\n";
    first = false;
    out += indent;
    append_json_quote(out, key_of(member));
    out += ": ";
    append_value(member);
  }
  out += "\r\n";
  out.append(static_cast<std::size_t>(4 * depth), ' ');
  out += "}";
}

}  // namespace

std::string json_quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  append_json_quote(out, s);
  return out;
}

std::string format_real(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // Shortest round-trip digits in scientific form, then laid out the way
  // Python's float repr does: positional for exponents -4..15, else d.ddde±XX.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  (void)ec;
  std::string sci(buf, end);
  const auto epos = sci.find('e');
  std::string mant = sci.substr(0, epos);
  const int exp = std::stoi(sci.substr(epos + 1));
  std::string sign;
  if (!mant.empty() && mant[0] == '-') {
    sign = "-";
    mant.erase(0, 1);
  }
  std::string digits;
  for (char c : mant)
    if (c != '.') digits.push_back(c);
  const int n = static_cast<int>(digits.size());
  std::string out;
  if (exp >= -4 && exp < 16) {
    if (exp < 0) {
      out = "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
    } else if (exp + 1 >= n) {
      out = digits + std::string(static_cast<std::size_t>(exp + 1 - n), '0') + ".0";
    } else {
      out = digits.substr(0, static_cast<std::size_t>(exp + 1)) + "." + digits.substr(static_cast<std::size_t>(exp + 1));
    }
  } else {
    out = digits.substr(0, 1);
    if (n > 1) out += "." + digits.substr(1);
    char e[16];
    std::snprintf(e, sizeof e, "e%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
    out += e;
  }
  return sign + out;
}

namespace {

using Json = nlohmann::ordered_json;

// Digits with an optional minus in front: the shape of a JSON integer.
bool is_integer_literal(std::string_view s) {
  if (!s.empty() && s.front() == '-') s.remove_prefix(1);
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

using ObjectMembers = Json::object_t::Container;

// Builds the value from the parser's events, like nlohmann's own builder,
// except that an integer literal the parser could only read as a real keeps
// its digits, and that members are found by a hash of their keys rather than
// by ordered_json's search through every member.
class KeepIntegersBuilder final : public JsonEvents {
 public:
  explicit KeepIntegersBuilder(Json& root) : root_(root) {}

  bool null() override { return put(nullptr) != nullptr; }
  bool boolean(bool v) override { return put(v) != nullptr; }
  bool number_integer(number_integer_t v) override { return put(v) != nullptr; }
  bool number_unsigned(number_unsigned_t v) override { return put(v) != nullptr; }
  bool number_float(number_float_t v, const string_t& text) override {
    if (is_integer_literal(text)) {
      return put(Json::binary(Json::binary_t::container_type(text.begin(), text.end()), kBigIntegerSubtype)) !=
             nullptr;
    }
    return put(v) != nullptr;
  }
  bool string(string_t& v) override { return put(std::move(v)) != nullptr; }
  bool binary(binary_t& v) override { return put(Json::binary(std::move(v))) != nullptr; }
  bool start_object(std::size_t) override {
    open_.push_back({put(Json::object()), {}});
    return true;
  }
  bool key(string_t& k) override {
    key_ = std::move(k);
    return true;
  }
  bool end_object() override {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    open_.push_back({put(Json::array()), {}});
    return true;
  }
  bool end_array() override {
    open_.pop_back();
    return true;
  }

 private:
  struct Open {
    Json* value;
    std::unordered_map<std::string, std::size_t> member_index;  // objects only: key -> position
  };

  // Places a value in the innermost open container (or as the root) and
  // returns where it now lives. Only the open containers are held by
  // address, and none of them moves while a value is added to the innermost.
  Json* put(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Open& parent = open_.back();
    if (parent.value->is_array()) {
      parent.value->push_back(std::move(value));
      return &parent.value->back();
    }
    auto& members = static_cast<ObjectMembers&>(parent.value->get_ref<Json::object_t&>());
    const auto [at, is_new] = parent.member_index.try_emplace(key_, members.size());
    if (is_new) {
      members.emplace_back(std::move(key_), std::move(value));
      return &members.back().second;
    }
    Json& slot = members[at->second].second;
    slot = std::move(value);
    return &slot;
  }

  Json& root_;
  std::vector<Open> open_;
  std::string key_;
};

void dump(const nlohmann::ordered_json& v, int depth, std::string& out) {
  using value_t = nlohmann::ordered_json::value_t;
  switch (v.type()) {
    case value_t::object:
      append_object(
          out, depth, v.get_ref<const Json::object_t&>(),
          [](const auto& member) -> const std::string& { return member.first; },
          [&](const auto& member) { dump(member.second, depth + 1, out); });
      return;
    case value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      const std::string indent(static_cast<std::size_t>(4 * (depth + 1)), ' ');
      out += "[\r\n";
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ",\r\n";
        first = false;
        out += indent;
        dump(e, depth + 1, out);
      }
      out += "\r\n";
      out.append(static_cast<std::size_t>(4 * depth), ' ');
      out += "]";
      return;
    }
    case value_t::string: append_json_quote(out, v.get_ref<const std::string&>()); return;
    case value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
    case value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); return;
    case value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); return;
    case value_t::number_float: out += format_real(v.get<double>()); return;
    case value_t::binary:
      if (is_big_integer(v)) {
        out += big_integer_digits(v);
        return;
      }
      out += "null";
      return;
    case value_t::null:
    case value_t::discarded: out += "null"; return;
  }
}

}  // namespace

bool JsonEvents::parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
  error_ = e.what();
  return false;
}

bool parse_json_events(std::string_view text, JsonEvents& events) {
  // nlohmann's lexer takes NUL for the end of the input and would accept
  // whatever follows it.
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    events.error_ = "第 " + std::to_string(nul + 1) + " 个字节是空字符（NUL）";
    return false;
  }
  return Json::sax_parse(text, &events);
}

nlohmann::ordered_json parse_json_text(std::string_view text, std::string* error) {
  Json root;
  KeepIntegersBuilder builder(root);
  if (!parse_json_events(text, builder)) {
    if (error) *error = builder.error();
    return Json(Json::value_t::discarded);
  }
  return root;
}

std::string dump_string_object_layout(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string out;
  append_object(
      out, 0, members, [](const auto& member) -> const std::string& { return member.first; },
      [&](const auto& member) { append_json_quote(out, member.second); });
  return out;
}


bool is_big_integer(const nlohmann::ordered_json& value) {
  return value.is_binary() && value.get_binary().has_subtype() &&
         value.get_binary().subtype() == kBigIntegerSubtype;
}

std::string big_integer_digits(const nlohmann::ordered_json& value) {
  if (!is_big_integer(value)) return {};
  const auto& bytes = value.get_binary();
  return std::string(bytes.begin(), bytes.end());
}

std::string dump_json_layout(const nlohmann::ordered_json& value) {
  std::string out;
  dump(value, 0, out);
  return out;
}

}  // namespace veltrane
