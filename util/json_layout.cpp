#include "util/json_layout.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <vector>

namespace veltrane {

std::string json_quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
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
class KeepIntegersBuilder final : public nlohmann::json_sax<Json> {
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
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error_ = e.what();
    return false;
  }
  const std::string& error() const { return error_; }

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
  std::string error_;
};

void dump(const nlohmann::ordered_json& v, int depth, std::string& out) {
  using value_t = nlohmann::ordered_json::value_t;
  const std::string indent(static_cast<std::size_t>(4 * (depth + 1)), ' ');
  const std::string closing(static_cast<std::size_t>(4 * depth), ' ');
  switch (v.type()) {
    case value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      out += "{\r\n";
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ",\r\n";
        first = false;
        out += indent;
        out += json_quote(it.key());
        out += ": ";
        dump(it.value(), depth + 1, out);
      }
      out += "\r\n" + closing + "}";
      return;
    }
    case value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out += "[\r\n";
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ",\r\n";
        first = false;
        out += indent;
        dump(e, depth + 1, out);
      }
      out += "\r\n" + closing + "]";
      return;
    }
    case value_t::string: out += json_quote(v.get_ref<const std::string&>()); return;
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

nlohmann::ordered_json parse_json_text(std::string_view text, std::string* error) {
  // nlohmann's lexer takes NUL for the end of the input and would accept
  // whatever follows it.
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    if (error) *error = "第 " + std::to_string(nul + 1) + " 个字节是空字符（NUL）";
    return Json(Json::value_t::discarded);
  }
  Json root;
  KeepIntegersBuilder builder(root);
  if (!Json::sax_parse(text, &builder)) {
    if (error) *error = builder.error();
    return Json(Json::value_t::discarded);
  }
  return root;
}

void append_new_member(nlohmann::ordered_json& object, std::string key, nlohmann::ordered_json value) {
  static_cast<ObjectMembers&>(object.get_ref<Json::object_t&>()).emplace_back(std::move(key), std::move(value));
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
