// The weapon table reader on arbitrary bytes: no crash, at most one box, and
// whatever it reads survives the writer and the reader again unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "recognition/weapon_table.hpp"

namespace {

class CountingBoxes final : public veltrane::MessageBoxes {
 public:
  void show(veltrane::BoxKind, const std::string&, const std::string&) override { ++count; }
  int count = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltrane;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CountingBoxes boxes;
  WeaponTable table = read_weapon_csv(bytes, boxes);
  if (boxes.count > 1) std::abort();

  // Every field present, as the writer's header has all five columns.
  for (auto& record : table) {
    for (auto* field : {&record.name, &record.stars, &record.attr1, &record.attr2, &record.attr3}) {
      if (!*field) *field = std::string();
    }
  }
  CountingBoxes again;
  if (read_weapon_csv(weapon_csv_bytes(table), again) != table || again.count != 0) std::abort();
  return 0;
}
