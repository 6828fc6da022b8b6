#include "diagnostics/bundle.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>

#include <zip.h>

#include "diagnostics/failure_store.hpp"
#include "diagnostics/path_kind.hpp"
#include "scan/scan_record.hpp"
#include "util/files.hpp"
#include "util/local_time.hpp"
#include "util/log.hpp"

namespace veltrane {

namespace {

namespace fs = std::filesystem;

// What a zip needs besides the data: its headers, well below this per entry.
constexpr std::uintmax_t kEntryOverhead = 512;

std::string size_text(std::uintmax_t bytes) {
  char text[32];
  if (bytes >= (1u << 20)) {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1u << 20));
  } else if (bytes >= 1024) {
    std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024);
  } else {
    std::snprintf(text, sizeof text, "%ju 字节", bytes);
  }
  return text;
}

// A path of the working folder as a zip names it: UTF-8, "/" between folders.
std::string entry_name(const fs::path& relative) {
  std::string name;
  for (const fs::path& step : relative) name += (name.empty() ? "" : "/") + path_to_utf8(step);
  return name;
}

// A regular file of the working folder, reached without a symbolic link on
// the way: its size, or why it is not taken (nothing when it does not exist).
struct Found {
  std::optional<std::uintmax_t> size;
  std::optional<std::string> refused;
};

Found look(const fs::path& working_folder, const fs::path& relative) {
  if (auto link = link_on_the_way(working_folder, relative)) return {std::nullopt, std::move(link)};
  const fs::path path = working_folder / relative;
  std::string error;
  const PathKind kind = path_kind(path, error);
  if (kind == PathKind::missing) return {};
  if (!error.empty()) return {std::nullopt, path_to_utf8(relative) + ": " + error};
  if (kind != PathKind::file) return {std::nullopt, path_to_utf8(relative) + " 不是普通文件"};
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return {std::nullopt, path_to_utf8(relative) + ": " + ec.message()};
  return {size, std::nullopt};
}

// Adds the file when it is there and may be taken; a log is cut to its tail.
void add_file(BundlePlan& plan, const fs::path& working_folder, const fs::path& relative, bool is_log) {
  const Found found = look(working_folder, relative);
  if (found.refused) {
    plan.left_out.push_back(*found.refused);
    return;
  }
  if (!found.size) return;
  BundleEntry entry{.source = relative, .name = entry_name(relative), .bytes = *found.size};
  if (is_log && entry.bytes > kBundleLogBytes) {
    entry.bytes = kBundleLogBytes;
    entry.tail_only = true;
  } else if (!is_log && entry.bytes > kBundleFileBytes) {
    plan.left_out.push_back(entry.name + "（" + size_text(entry.bytes) + "，太大）");
    return;
  }
  plan.entries.push_back(std::move(entry));
}

// The regular files of a folder of the working folder whose names `wanted`
// accepts, sorted by name; links and other things named in left_out.
template <typename Wanted>
std::vector<fs::path> files_of(BundlePlan& plan, const fs::path& working_folder, const fs::path& folder, Wanted wanted) {
  std::vector<fs::path> names;
  if (auto link = link_on_the_way(working_folder, folder)) {
    plan.left_out.push_back(*link);
    return names;
  }
  std::error_code ec;
  for (fs::directory_iterator it(working_folder / folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = path_to_utf8(it->path().filename());
    if (!wanted(name)) continue;
    std::string error;
    const PathKind kind = path_kind(it->path(), error);
    if (kind == PathKind::link) {
      plan.left_out.push_back(path_to_utf8(folder / it->path().filename()) + " 是符号链接，不经由它读取");
    } else if (kind == PathKind::file) {
      names.push_back(folder / it->path().filename());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The bytes of a planned file, read without following a link at its end
// (checked again just before it is opened); a log's last bytes only.
std::optional<std::string> read_entry(const fs::path& working_folder, const BundleEntry& entry, std::string& why) {
  const Found found = look(working_folder, entry.source);
  if (found.refused || !found.size) {
    why = found.refused ? *found.refused : entry.name + " 已不存在";
    return std::nullopt;
  }
  std::ifstream in(working_folder / entry.source, std::ios::binary);
  if (!in) {
    why = entry.name + " 无法打开";
    return std::nullopt;
  }
  const std::uintmax_t size = *found.size;
  const std::uintmax_t take = std::min(size, entry.tail_only ? entry.bytes : kBundleFileBytes);
  if (entry.tail_only && size > take) in.seekg(static_cast<std::streamoff>(size - take));
  std::string bytes(take, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(take));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// One zip in memory, through libzip, from names and bytes.
class ZipInMemory {
 public:
  ZipInMemory() {
    zip_error_t error;
    zip_error_init(&error);
    source_ = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!source_) fail(error);
    zip_source_keep(source_);  // read back after zip_close
    archive_ = zip_open_from_source(source_, ZIP_TRUNCATE, &error);
    if (!archive_) {
      zip_source_free(source_);
      fail(error);
    }
  }
  ~ZipInMemory() {
    if (archive_) zip_discard(archive_);
    zip_source_free(source_);
  }
  ZipInMemory(const ZipInMemory&) = delete;
  ZipInMemory& operator=(const ZipInMemory&) = delete;

  // `bytes` must live until close(). Names are UTF-8: libzip marks each that
  // is not plain ASCII as such (flag bit 11), which unzip and Explorer honour.
  void add(const std::string& name, const std::string& bytes, std::chrono::system_clock::time_point when,
           bool compressed) {
    zip_source_t* data = zip_source_buffer(archive_, bytes.data(), bytes.size(), 0);
    if (!data) throw std::runtime_error(std::string("zip: ") + zip_strerror(archive_));
    const zip_int64_t index = zip_file_add(archive_, name.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(data);
      throw std::runtime_error("zip: " + name + ": " + zip_strerror(archive_));
    }
    const auto at = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive_, at, compressed ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) != 0 ||
        zip_file_set_mtime(archive_, at, std::chrono::system_clock::to_time_t(when), 0) != 0) {
      throw std::runtime_error("zip: " + name + ": " + zip_strerror(archive_));
    }
  }

  // The whole zip's bytes.
  std::string close() {
    if (zip_close(archive_) != 0) throw std::runtime_error(std::string("zip: ") + zip_strerror(archive_));
    archive_ = nullptr;
    if (zip_source_open(source_) != 0 || zip_source_seek(source_, 0, SEEK_END) != 0) fail(*zip_source_error(source_));
    const zip_int64_t size = zip_source_tell(source_);
    if (size < 0 || zip_source_seek(source_, 0, SEEK_SET) != 0) fail(*zip_source_error(source_));
    std::string bytes(static_cast<std::size_t>(size), '\0');
    const zip_int64_t read = zip_source_read(source_, bytes.data(), bytes.size());
    zip_source_close(source_);
    if (read != size) throw std::runtime_error("zip: 读回失败");
    return bytes;
  }

 private:
  [[noreturn]] static void fail(zip_error_t& error) {
    const std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw std::runtime_error("zip: " + text);
  }

  zip_source_t* source_ = nullptr;
  zip_t* archive_ = nullptr;
};

bool compressible(const std::string& name) { return !name.ends_with(".png"); }

// Writes `bytes` as a new file `stem` + `suffix` in `folder`; a name taken
// gets "-2", "-3", ….
fs::path write_new(const fs::path& folder, const std::string& stem, const std::string& suffix, const std::string& bytes) {
  for (int n = 1; n < 1000; ++n) {
    const std::string name = stem + (n == 1 ? "" : "-" + std::to_string(n)) + suffix;
    const fs::path path = folder / path_from_utf8(name);
    std::optional<NewFile> file = NewFile::create(path);
    if (!file) continue;
    try {
      file->write(bytes);
    } catch (...) {
      file.reset();
      std::error_code ec;
      fs::remove(path, ec);
      throw;
    }
    return path;
  }
  throw std::runtime_error("诊断包的文件名都已被占用: " + stem);
}

}  // namespace

BundlePlan plan_bundle(const fs::path& working_folder, std::string info_text) {
  BundlePlan plan;
  plan.info_text = std::move(info_text);
  add_file(plan, working_folder, log::kFileName, true);
  add_file(plan, working_folder, std::string(log::kFileName) + ".1", true);
  for (const char* data : {"config.json", "weapon_data.csv", "Jiucuo.json"}) add_file(plan, working_folder, data, false);

  std::vector<fs::path> records = files_of(plan, working_folder, kScanRecordFolder, [](const std::string& name) {
    return name.ends_with(".csv");
  });
  // Record names begin with their start time: the last ones are the newest.
  const std::size_t first = records.size() > kBundleRecords ? records.size() - kBundleRecords : 0;
  for (std::size_t i = first; i < records.size(); ++i) add_file(plan, working_folder, records[i], false);

  add_file(plan, working_folder, fs::path(kDiagnosticsFolder) / path_from_utf8(kPreflightFile), false);
  std::vector<fs::path> pictures = files_of(plan, working_folder, kDiagnosticsFolder, [](const std::string& name) {
    return name.ends_with(".png");
  });
  for (const fs::path& picture : pictures) add_file(plan, working_folder, picture, false);
  return plan;
}

std::string describe_bundle(const BundlePlan& plan) {
  std::uintmax_t total = plan.info_text.size();
  std::string text = std::string("  ") + kBundleInfoName + "（本机与程序的情况，" + size_text(plan.info_text.size()) + "）\n";
  std::size_t pictures = 0;
  std::uintmax_t picture_bytes = 0;
  for (const BundleEntry& entry : plan.entries) {
    total += entry.bytes;
    if (entry.name.starts_with(std::string(kDiagnosticsFolder) + "/") && entry.name.ends_with(".png")) {
      ++pictures;
      picture_bytes += entry.bytes;
      continue;
    }
    text += "  " + entry.name + "（" + size_text(entry.bytes) + (entry.tail_only ? "，最后部分" : "") + "）\n";
  }
  if (pictures > 0) {
    text += "  " + std::string(kDiagnosticsFolder) + "/ 中出错画面 " + std::to_string(pictures) + " 张（" +
            size_text(picture_bytes) + "）\n";
  }
  text += "合计约 " + size_text(total) + "（压缩前）";
  if (!plan.left_out.empty()) {
    text += "\n不放入：\n";
    for (const std::string& why : plan.left_out) text += "  " + why + "\n";
  }
  return text;
}

BundleWritten write_bundle(const BundlePlan& plan, const fs::path& working_folder,
                           std::chrono::system_clock::time_point when, std::uintmax_t part_limit) {
  BundleWritten written;
  // Every file's bytes first, so that the parts can be cut by size.
  struct Item {
    std::string name;
    std::string bytes;
  };
  std::vector<Item> items{{kBundleInfoName, plan.info_text}};
  for (const BundleEntry& entry : plan.entries) {
    std::string why;
    if (std::optional<std::string> bytes = read_entry(working_folder, entry, why)) {
      items.push_back({entry.name, std::move(*bytes)});
    } else {
      written.left_out.push_back(why);
    }
  }
  // Parts by the files' own sizes, which deflate never makes much larger.
  std::vector<std::vector<const Item*>> parts(1);
  std::uintmax_t used = 0;
  for (const Item& item : items) {
    const std::uintmax_t cost = item.bytes.size() + item.bytes.size() / 1000 + kEntryOverhead;
    if (!parts.back().empty() && used + cost > part_limit) {
      parts.emplace_back();
      used = 0;
    }
    parts.back().push_back(&item);
    used += cost;
  }
  const std::string stem = "诊断包_" + format_local_time(when, "%Y-%m-%d_%H-%M-%S");
  for (std::size_t i = 0; i < parts.size(); ++i) {
    ZipInMemory zip;
    for (const Item* item : parts[i]) zip.add(item->name, item->bytes, when, compressible(item->name));
    const std::string suffix = parts.size() == 1 ? ".zip" : "_" + std::to_string(i + 1) + ".zip";
    written.parts.push_back(write_new(working_folder, stem, suffix, zip.close()));
  }
  for (const fs::path& part : written.parts) log::info("diagnostics", "bundle written: " + path_to_utf8(part));
  return written;
}

std::string last_preflight_text(const fs::path& working_folder) {
  const fs::path relative = fs::path(kDiagnosticsFolder) / path_from_utf8(kPreflightFile);
  const Found found = look(working_folder, relative);
  if (found.refused) return "（" + *found.refused + "）";
  if (!found.size) return "（本程序在此文件夹中还没有做过扫描前检查）";
  std::string why;
  const std::optional<std::string> bytes =
      read_entry(working_folder, BundleEntry{.source = relative, .name = entry_name(relative), .bytes = *found.size}, why);
  return bytes ? *bytes : "（" + why + "）";
}

std::string diagnostic_info_text(const DiagnosticFacts& f) {
  auto size = [](ClientSize s) { return std::to_string(s.width) + "×" + std::to_string(s.height); };
  std::string t;
  t += "Veltrane 诊断信息\n";
  t += format_local_time(f.when, "生成时间: %Y-%m-%d %H:%M:%S\n");
  t += "版本: " + f.version + "\n";
  t += "构建: " + f.build + "\n";
  t += "系统: " + f.system + "\n";
  t += "工作文件夹: " + f.working_folder + "\n";
  t += "\n屏幕（物理像素）:\n";
  if (f.screens.empty()) t += "  （无法得知）\n";
  for (std::size_t i = 0; i < f.screens.size(); ++i) {
    const ScreenFacts& s = f.screens[i];
    char scale[32];
    std::snprintf(scale, sizeof scale, "%.0f%%", s.scale * 100);
    t += "  " + std::to_string(i + 1) + ". " + s.name + (s.primary ? "（主屏幕）" : "") + ": " +
         size({s.geometry.width, s.geometry.height}) + "，位置 (" + std::to_string(s.geometry.left) + ", " +
         std::to_string(s.geometry.top) + ")，缩放 " + scale + "\n";
  }
  t += "\n游戏窗口: ";
  if (!f.game_found) {
    t += "未找到（标题为 Endfield 或 终末地）\n";
  } else {
    t += f.game.minimised ? "已最小化" : "已找到";
    if (f.game_origin) t += "，位置 (" + std::to_string(f.game_origin->x) + ", " + std::to_string(f.game_origin->y) + ")";
    t += "，客户区 " + (f.game.client_size ? size(*f.game.client_size) : std::string("（无法得知）")) + "\n";
    if (!f.game.bitmap_scaled.empty()) t += "  系统以位图方式缩放游戏窗口: " + f.game.bitmap_scaled + "\n";
  }
  t += "校准时的游戏窗口: " + (f.calibrated ? size(*f.calibrated) : std::string("（配置中没有记录）")) + "\n";
  t += "截图方式: " + (f.capture_way.empty() ? std::string("（无法得知）") : f.capture_way) + "\n";
  t += "OCR 引擎: " + f.ocr_state + "\n";
  t += "\n最近一次扫描前检查:\n" + f.preflight;
  if (!t.ends_with("\n")) t += "\n";
  return t;
}

}  // namespace veltrane
