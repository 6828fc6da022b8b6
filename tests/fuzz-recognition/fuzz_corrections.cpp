// The corrections reader on arbitrary bytes: no crash; a mapping it accepts is
// written and read back unchanged, and applying it to a text always ends
// within the length limit.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "recognition/corrections.hpp"
#include "util/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltrane;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CorrectionMap map;
  try {
    map = parse_corrections(bytes);
  } catch (const std::runtime_error&) {
    return 0;
  }
  // A NUL byte can stand neither in JSON nor after it.
  if (bytes.find('\0') != std::string_view::npos) std::abort();
  if (parse_corrections(corrections_json_bytes(map)) != map) std::abort();

  // The wrong texts and right texts one after another, corrected.
  std::u32string text;
  for (const auto& [wrong, right] : map) text += decode_utf8(wrong).value_or(U"") + decode_utf8(right).value_or(U"");
  if (text.size() <= 256) {
    try {
      const std::u32string corrected = apply_corrections(text, map);
      if (corrected.size() > corrected_length_limit(text.size())) std::abort();
    } catch (const CorrectionLimitExceeded&) {
    }
  }
  return 0;
}
