#pragma once
// The weapon table (weapon_data.csv): reading, writing and the immutable
// snapshot that the scan reads while the editor may install a new one.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/message_box.hpp"

namespace veltrane {

// One weapon. A field is absent when the file's header has no such column and
// empty when the column exists and the cell is empty. Never changed once made.
struct WeaponRecord {
  std::optional<std::string> name;     // "武器"
  std::optional<std::string> stars;    // "星级"
  std::optional<std::string> attr1;    // "毕业词条1"
  std::optional<std::string> attr2;    // "毕业词条2"
  std::optional<std::string> attr3;    // "毕业词条3"
  friend bool operator==(const WeaponRecord&, const WeaponRecord&) = default;
};

using WeaponTable = std::vector<WeaponRecord>;
using WeaponTableSnapshot = std::shared_ptr<const WeaponTable>;

// Reads the table; trouble is reported by at most one box and what was read
// before it is returned.
WeaponTable load_weapon_csv(const std::filesystem::path& csv_file, MessageBoxes& boxes);

// One editor row as typed: name, star grade, wanted attributes 1 to 3.
struct WeaponRow {
  std::string name, stars, attr1, attr2, attr3;
};

struct WeaponWriteOutcome {
  bool ok = false;
  WeaponTable written;  // on success, the records written, in order
  std::string error;    // on failure, what went wrong
};

WeaponWriteOutcome write_weapon_csv(const std::filesystem::path& csv_file, const std::vector<WeaponRow>& rows);

}  // namespace veltrane
