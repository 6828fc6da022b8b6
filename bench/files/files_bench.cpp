// How the costs of the program's files grow with their size: the weapon
// table's reader (rows, header width, memory), and loading and writing
// Jiucuo.json. Each pair of sizes is reported as a ratio at the end of the
// run (bench/support/scaling_report.hpp). Files live in a scratch folder in
// the system's temporary folder.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <random>
#include <string>

#include "bench/support/scaling_report.hpp"
#include "recognition/normalizer.hpp"
#include "recognition/weapon_table.hpp"
#include "util/files.hpp"
#include "util/utf8.hpp"

// Heap in use and its peak, counted by the usable size of every block, so
// that a benchmark can say how much memory a step needed beside its input.
namespace {
std::atomic<std::size_t> heap_now{0};
std::atomic<std::size_t> heap_peak{0};

void* counted_alloc(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  const std::size_t now = heap_now.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t peak = heap_peak.load();
  while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}
void counted_free(void* p) noexcept {
  if (!p) return;
  heap_now.fetch_sub(malloc_usable_size(p));
  std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace veltrane {
namespace {

namespace fs = std::filesystem;

class NoBoxes final : public MessageBoxes {
 public:
  void show(BoxKind, const std::string&, const std::string&) override { ++shown; }
  int shown = 0;
};

class Scratch {
 public:
  Scratch() : folder_(fs::temp_directory_path() / ("veltrane-bench-files-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(folder_);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  fs::path operator/(const std::string& name) const { return folder_ / name; }

 private:
  fs::path folder_;
};

const Scratch& scratch() {
  static const Scratch s;
  return s;
}

void put(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

// A table of `rows` weapons as the editor writes it (about 80 bytes a row).
std::string weapon_table_bytes(std::size_t rows) {
  std::string out = "\xEF\xBB\xBF武器,星级,毕业词条1,毕业词条2,毕业词条3\r\n";
  for (std::size_t i = 0; i < rows; ++i) {
    out += "武器" + std::to_string(i) + ",6星,攻击力提升,\"暴击率提升,额外\",生命值提升\r\n";
  }
  return out;
}

void BM_ReadWeaponCsv(benchmark::State& state) {
  const auto rows = static_cast<std::size_t>(state.range(0));
  const std::string bytes = weapon_table_bytes(rows);
  for (auto _ : state) {
    NoBoxes boxes;
    benchmark::DoNotOptimize(read_weapon_csv(bytes, boxes));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.SetLabel(std::to_string(bytes.size() >> 10) + " KiB");
}
// The larger table is the most the reader reads (kMaxWeaponRows).
BENCHMARK(BM_ReadWeaponCsv)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A header of one named column and `width` columns with empty names (the
// widest a record may be is kMaxCsvFields), above 20,000 records of one field
// each: every record lacks only columns that need not be there, so its test
// must not walk them.
void BM_ReadWideHeaderCsv(benchmark::State& state) {
  const auto width = static_cast<std::size_t>(state.range(0));
  std::string bytes = "武器" + std::string(width, ',') + "\n";
  for (int i = 0; i < 20000; ++i) bytes += "甲\n";
  for (auto _ : state) {
    NoBoxes boxes;
    benchmark::DoNotOptimize(read_weapon_csv(bytes, boxes));
  }
  state.SetLabel(std::to_string(width) + " empty-named columns, 20000 records");
}
BENCHMARK(BM_ReadWideHeaderCsv)->Arg(511)->Arg(1023)->Unit(benchmark::kMillisecond);

// The files the memory benchmark loads: a real table's shape, and shapes that
// hold the most records or fields per byte, the last two as large as a
// weapon table may be.
struct MemoryCase {
  const char* file;
  const char* label;
  std::string (*bytes)();
};
const MemoryCase kMemoryCases[] = {
    {"blank.csv", "8 MiB of blank lines", [] { return "武器\n" + std::string(8u << 20, '\n'); }},
    {"table.csv", "100000 rows", [] { return weapon_table_bytes(100000); }},
    {"tiny-rows.csv", "64 MiB of one-letter rows",
     [] {
       std::string out = "武器\n";
       while (out.size() + 2 <= kMaxReadBytes) out += "a\n";
       return out;
     }},
    {"commas.csv", "64 MiB of commas on one line",
     [] { return "武器\na" + std::string(kMaxReadBytes - std::string("武器\na\n").size(), ',') + "\n"; }},
};

// The heap a whole load needs at its peak, per byte of the file, the file's
// own bytes included.
void BM_LoadWeaponCsvMemory(benchmark::State& state) {
  const MemoryCase& c = kMemoryCases[state.range(0)];
  const auto file = scratch() / c.file;
  const std::string bytes = c.bytes();
  put(file, bytes);
  double per_byte = 0;
  for (auto _ : state) {
    NoBoxes boxes;
    const std::size_t before = heap_now.load();
    heap_peak.store(before);
    const WeaponTable table = load_weapon_csv(file, boxes);
    per_byte = static_cast<double>(heap_peak.load() - before) / static_cast<double>(bytes.size());
    benchmark::DoNotOptimize(table);
  }
  state.counters["peak_heap_per_file_byte"] = per_byte;
  state.counters["peak_heap_MiB"] = per_byte * static_cast<double>(bytes.size()) / (1 << 20);
  state.SetLabel(c.label);
}
BENCHMARK(BM_LoadWeaponCsvMemory)->DenseRange(0, std::size(kMemoryCases) - 1)->Unit(benchmark::kMillisecond);

CorrectionMap correction_map(std::size_t size) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<char32_t> ideograph(0x4E00, 0x9FFF);
  std::uniform_int_distribution<int> length(2, 4);
  CorrectionMap map;
  for (std::size_t i = 0; i < size; ++i) {
    std::u32string wrong = U"错" + std::u32string(1, ideograph(rng));  // keys unique by their number below
    for (int k = length(rng); k > 0; --k) wrong += ideograph(rng);
    std::string key = encode_utf8(wrong) + std::to_string(i);
    std::u32string right;
    for (int k = length(rng); k > 0; --k) right += ideograph(rng);
    map.emplace_back(std::move(key), encode_utf8(right));
  }
  return map;
}

void BM_LoadCorrections(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const auto file = scratch() / ("load-" + std::to_string(size) + ".json");
  write_corrections(file, correction_map(size));
  for (auto _ : state) benchmark::DoNotOptimize(load_corrections(file));
  state.SetLabel(std::to_string(fs::file_size(file) >> 10) + " KiB");
}
BENCHMARK(BM_LoadCorrections)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The whole save: layout, temporary file, flush to disk, rename.
void BM_WriteCorrections(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const auto file = scratch() / ("write-" + std::to_string(size) + ".json");
  const CorrectionMap map = correction_map(size);
  for (auto _ : state) write_corrections(file, map);
  state.SetLabel(std::to_string(fs::file_size(file) >> 10) + " KiB");
}
BENCHMARK(BM_WriteCorrections)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltrane

int main(int argc, char** argv) {
  // glibc serves a block above a threshold that it moves at run time (up to
  // 32 MB) from fresh pages, and smaller ones from memory already touched, so
  // a table of 40 MB would pay page faults on every iteration and one of
  // 20 MB on none. A fixed threshold makes every size pay for fresh pages, as
  // the program's single load at start-up does.
  mallopt(M_MMAP_THRESHOLD, 64 << 10);
  return veltrane::bench::run_with_scaling_report(
      argc, argv,
      {
          {"BM_ReadWeaponCsv/50000", "BM_ReadWeaponCsv/100000", 2, "weapon table: rows"},
          {"BM_ReadWideHeaderCsv/511", "BM_ReadWideHeaderCsv/1023", 2, "weapon table: empty-named header columns"},
          {"BM_LoadCorrections/10000", "BM_LoadCorrections/20000", 2, "Jiucuo.json load: entries"},
          {"BM_WriteCorrections/10000", "BM_WriteCorrections/20000", 2, "Jiucuo.json write: entries"},
      });
}
