// The weapon table reader on arbitrary bytes: no crash, at most one box, and
// whatever it reads survives the writer and the reader again unchanged, both
// as bytes and through write_weapon_csv and load_weapon_csv on a real file.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string_view>
#include <vector>

#include "recognition/weapon_table.hpp"

namespace {

class CountingBoxes final : public veltrane::MessageBoxes {
 public:
  void show(veltrane::BoxKind, const std::string&, const std::string&) override { ++count; }
  int count = 0;
};

// weapon_data.csv in a folder of this process's own, in memory where there
// is one; the folder goes when the fuzzer ends.
class ScratchFile {
 public:
  ScratchFile() {
    std::error_code ec;
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : std::filesystem::temp_directory_path();
    folder_ = base / ("veltrane-fuzz-csv-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder_);
  }
  ~ScratchFile() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  std::filesystem::path file() const { return folder_ / "weapon_data.csv"; }

 private:
  std::filesystem::path folder_;
};

const std::filesystem::path& scratch_file() {
  static const ScratchFile scratch;
  static const std::filesystem::path file = scratch.file();
  return file;
}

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

  // The same table saved as the editor saves it, into a real file, and loaded
  // again as at start-up: the records the writer reports are the ones read.
  std::vector<WeaponRow> rows;
  for (const auto& record : table) rows.push_back({*record.name, *record.stars, *record.attr1, *record.attr2, *record.attr3});
  const WeaponWriteOutcome outcome = write_weapon_csv(scratch_file(), rows);
  if (!outcome.ok || outcome.written != weapon_records_from_rows(rows)) std::abort();
  CountingBoxes loaded;
  if (load_weapon_csv(scratch_file(), loaded) != outcome.written || loaded.count != 0) std::abort();
  return 0;
}
