// The weapon table reader's encodings on arbitrary bytes: UTF-16 and GB18030
// decoding never crash and give valid UTF-8; UTF-16 decoding is undone by
// encoding again; and whatever table the bytes make reads the same from its
// UTF-16 (both byte orders, with the mark) and GB18030 forms, with a note
// that it was converted and no box.
#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "recognition/weapon_table.hpp"
#include "util/text_encoding.hpp"
#include "util/utf8.hpp"

namespace {

class CountingBoxes final : public veltrane::MessageBoxes {
 public:
  void show(veltrane::BoxKind, const std::string&, const std::string&) override { ++count; }
  int count = 0;
};

std::string utf16_bytes(std::u32string_view text, bool big_endian) {
  std::string out;
  auto unit = [&](char32_t u) {
    const char hi = static_cast<char>((u >> 8) & 0xFF), lo = static_cast<char>(u & 0xFF);
    out += big_endian ? hi : lo;
    out += big_endian ? lo : hi;
  };
  for (char32_t c : text) {
    if (c >= 0x10000) {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unit(c);
    }
  }
  return out;
}

// UTF-8 to GB18030 with the C library, for the test's own encoding.
std::optional<std::string> to_gb18030(std::string_view utf8) {
  iconv_t cd = iconv_open("GB18030", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(utf8.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* o = out.data();
  std::size_t out_left = out.size();
  const bool ok = iconv(cd, &in, &in_left, &o, &out_left) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  if (!ok) return std::nullopt;
  out.resize(out.size() - out_left);
  return out;
}

bool has_utf8_line_beyond_ascii(std::string_view bytes) {
  for (std::size_t start = 0; start < bytes.size();) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view line = bytes.substr(start, end - start);
    start = end + 1;
    const bool beyond_ascii =
        std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (beyond_ascii && veltrane::is_valid_utf8(line)) return true;
  }
  return false;
}

void same_table_from(const std::string& bytes, const veltrane::WeaponTable& table) {
  CountingBoxes boxes;
  const veltrane::WeaponTableLoad load = veltrane::read_weapon_table(bytes, boxes);
  if (load.table != table || boxes.count != 0 || load.read != veltrane::WeaponTableRead::whole) std::abort();
  if (load.note.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltrane;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  for (const bool big_endian : {false, true}) {
    if (const auto text = utf16_to_utf8(bytes, big_endian)) {
      if (!is_valid_utf8(*text)) std::abort();
      if (utf16_bytes(*decode_utf8(*text), big_endian) != bytes) std::abort();
    }
  }
  if (const auto text = gb18030_to_utf8(bytes); text && !is_valid_utf8(*text)) std::abort();

  CountingBoxes boxes;
  WeaponTable table = read_weapon_table(bytes, boxes).table;
  if (boxes.count > 1) std::abort();

  // The table as the writer writes it, then in the encodings users' tools use.
  for (auto& record : table) {
    for (auto* field : {&record.name, &record.stars, &record.attr1, &record.attr2, &record.attr3}) {
      if (!*field) *field = std::string();
    }
  }
  std::string utf8 = weapon_csv_bytes(table);
  utf8.erase(0, 3);  // the byte-order mark
  const std::u32string code_points = *decode_utf8(utf8);
  same_table_from("\xFF\xFE" + utf16_bytes(code_points, false), table);
  same_table_from("\xFE\xFF" + utf16_bytes(code_points, true), table);
  // The C library has no GB18030 form for a few private-use code points;
  // every other text has one. A GB18030 line whose bytes are also valid
  // UTF-8 beyond ASCII (the GBK reading of UTF-8 text, such as 闆烽福 for
  // 雷鸣, encodes back to that UTF-8) cannot be told from a pasted UTF-8 row:
  // the reader refuses such a file as mixed, which is tested elsewhere.
  if (const std::optional<std::string> gb = to_gb18030(utf8); gb && !has_utf8_line_beyond_ascii(*gb)) {
    same_table_from(*gb, table);
  }
  return 0;
}
