#pragma once
// The weapon table (weapon_data.csv): reading, writing and the immutable
// snapshot that the scan reads while the editor may install a new one.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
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

// The most weapons a table holds, far above any real one: reading stops
// there, so that a file of tiny rows cannot fill the memory with records.
inline constexpr std::size_t kMaxWeaponRows = 100000;

class TextConverter;  // recognition/normalizer.hpp

// How much of the file reached the table.
enum class WeaponTableRead {
  whole,     // every record of the file (none for a header-only file)
  missing,   // nothing of the file's name exists
  unusable,  // no usable header ("文件格式错误"): no record read
  partial,   // a read failure ("读取失败"): the records before it, if any
};

struct WeaponTableLoad {
  WeaponTable table;
  WeaponTableRead read = WeaponTableRead::whole;
  std::string problem;  // the text of the box shown; empty when none was
  // For the log: how the file was read when it was converted (another
  // encoding, a header in traditional characters); empty otherwise.
  std::string note;
  // The file as it was read (weapon_csv_fingerprint), so that a save can
  // tell whether another program changed it since.
  std::string fingerprint;
};

// What tells one content of the file from another: empty for a missing file,
// "unreadable" for one that cannot be read, else the length and a hash of
// its bytes.
std::string weapon_csv_fingerprint(const std::filesystem::path& csv_file);
std::string bytes_fingerprint(std::string_view bytes);

// Reads the table; trouble is reported by at most one box and what was read
// before it is returned.
// The bytes may be UTF-8 (with or without its byte-order mark), UTF-16 with
// its byte-order mark, or GB18030/GBK; the last only when they are not valid
// UTF-8 and the header so decoded holds "武器", so that a damaged UTF-8 file
// never becomes a table of garbled names. Header names are also recognised
// through `converter` (traditional to simplified), when one is given.
// A missing file gives the warning box "缺少必要文件"; a file without a usable
// header the error box "文件格式错误"; a file that cannot be read or decoded,
// holds a record shorter than the header, a record of more than
// kMaxCsvFields (recognition/csv.hpp) fields or more than kMaxWeaponRows
// weapons the error box "读取失败". `file_label` names the file in texts.
WeaponTableLoad load_weapon_table(const std::filesystem::path& csv_file, MessageBoxes& boxes,
                                  const TextConverter* converter = nullptr);
WeaponTableLoad read_weapon_table(std::string_view bytes, MessageBoxes& boxes, const TextConverter* converter = nullptr,
                                  std::string_view file_label = "weapon_data.csv");

// The same, giving the table alone.
WeaponTable load_weapon_csv(const std::filesystem::path& csv_file, MessageBoxes& boxes);
WeaponTable read_weapon_csv(std::string_view bytes, MessageBoxes& boxes);

// The records after the header that the file holds now, blank lines aside,
// whether or not they would read; nothing when the file cannot be read or
// decoded. A missing file holds none.
std::optional<std::size_t> count_weapon_csv_rows(const std::filesystem::path& csv_file);

// Why a table cannot serve a scan, or nothing when it can: every scan with
// it would lock nothing, or miss rows the user keeps in the file.
struct WeaponTableProblem {
  std::string status;  // for the readiness line: "武器表为空", "武器表读取失败", ...
  std::string reason;  // the whole reason, with the fix
};
std::optional<WeaponTableProblem> weapon_table_problem(WeaponTableRead read, const WeaponTable& table,
                                                       std::string_view file_label = "weapon_data.csv");

// One editor row as typed: name, star grade, wanted attributes 1 to 3.
struct WeaponRow {
  std::string name, stars, attr1, attr2, attr3;
};

struct WeaponWriteOutcome {
  bool ok = false;
  WeaponTable written;      // on success, the records written, in order
  std::string fingerprint;  // on success, the file's fingerprint now
  std::string error;        // on failure, what went wrong
  // The failure is that the file is no longer what `expected` said: another
  // program (or the user's hand) changed it since it was read.
  bool changed_on_disk = false;
};

// Trims every text, drops rows without a name, makes the star grade contain
// "星", and replaces the file safely, keeping its previous content among its
// backups (util/files.hpp). Shows no box.
// With `expected` (a fingerprint of the file as last read or written), a file
// that is no longer so is not written: changed_on_disk, and the error says so.
WeaponWriteOutcome write_weapon_csv(const std::filesystem::path& csv_file, const std::vector<WeaponRow>& rows,
                                    const std::string* expected = nullptr);

// The records the writer would make from `rows` and the file's exact bytes.
WeaponTable weapon_records_from_rows(const std::vector<WeaponRow>& rows);
std::string weapon_csv_bytes(const WeaponTable& records);

// The installed table: readers take a snapshot and keep it for their whole
// step; installing replaces the snapshot whole and never changes one a reader
// holds.
class WeaponTableStore {
 public:
  WeaponTableStore() = default;
  explicit WeaponTableStore(WeaponTable table) : table_(std::make_shared<const WeaponTable>(std::move(table))) {}

  WeaponTableSnapshot get() const {
    std::lock_guard lock(mutex_);
    return table_;
  }
  void set(WeaponTable table) {
    auto next = std::make_shared<const WeaponTable>(std::move(table));
    std::lock_guard lock(mutex_);
    table_ = std::move(next);
  }

 private:
  mutable std::mutex mutex_;
  WeaponTableSnapshot table_ = std::make_shared<const WeaponTable>();
};

}  // namespace veltrane
