// Any bytes as config.json: the reader either rejects them or gives a record
// that the writer lays out as a file that reads back to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/config_store.hpp"
#include "util/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto record = veltrane::parse_config_text(bytes);
  if (!record) return 0;
  // A NUL byte can stand neither in JSON nor after it.
  if (bytes.find('\0') != std::string_view::npos) std::abort();
  if (!record->is_object()) std::abort();
  (void)veltrane::is_config_complete(*record);
  (void)veltrane::initial_setting_text(*record, "speed", "0.2");
  (void)veltrane::initial_setting_text(*record, "scroll_pixel_dist", "90");
  const std::string text = veltrane::config_file_text(*record);
  if (!veltrane::is_valid_utf8(text)) std::abort();
  const auto again = veltrane::parse_config_text(text);
  if (!again || *again != *record) std::abort();
  if (veltrane::config_file_text(*again) != text) std::abort();
  return 0;
}
