#pragma once
// A whole scan on the simulated game, a fake clock and a recording sink.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/config_record.hpp"
#include "scan/scan_loop.hpp"
#include "scan_fakes.hpp"
#include "tests/support/scratch_folder.hpp"

namespace veltrane::testing {

inline ScanConfig config_for(const GameLayout& l) {
  ScanConfig data = ScanConfig::object();
  data["roi"] = {l.ocr_region[0], l.ocr_region[1], l.ocr_region[2], l.ocr_region[3]};
  ScanConfig grid = ScanConfig::object();
  grid["p11"] = {0, 0};
  grid["p12"] = {0, 0};
  grid["rx"] = l.rx;
  grid["ry"] = l.ry;
  grid["rdx"] = l.rdx;
  grid["rdy"] = l.rdy;
  data["grid"] = grid;
  data["lock"] = {l.lock_x, l.lock_y};
  data["matrix_size"] = {l.cell, l.cell};
  data["game_size"] = {l.size.width, l.size.height};
  data["speed"] = "0.2";
  data["scroll_pixel_dist"] = "90";
  return data;
}

// A record of the calibration for `layout`, not yet saved, with its live
// texts made.
inline ConfigRecord record_for(const std::filesystem::path& config_file, const GameLayout& layout) {
  ConfigRecord record(config_file);
  const ScanConfig data = config_for(layout);
  for (const auto& [member, value] : data.items()) record.replace(member.c_str(), value);
  record.make_live_texts();
  return record;
}

using Lines = std::vector<std::string>;

// The panels of a fitting item and of another one, and the weapon that the
// first fits.
inline const Lines kFitting = {"攻击力提升+15%", "暴击率提升"};
inline const Lines kOther = {"生命值提升", "防御力"};
inline const WeaponRecord kA = weapon("A", "6星", "攻击力提升", "暴击率提升");

inline int count_of(const Lines& v, const std::string& entry) {
  return static_cast<int>(std::count(v.begin(), v.end(), entry));
}

// `entries` (log lines or journal entries) without the scan's closing count,
// for tests about what comes before it.
inline std::vector<std::string> without_count(std::vector<std::string> entries) {
  std::erase_if(entries, [](const std::string& e) { return e.find("[统计] ") != std::string::npos; });
  return entries;
}

// A shared pointer that does not own `object`: the rig keeps everything alive
// while run_task runs on the test's own thread.
template <class T>
std::shared_ptr<T> borrowed(T& object) {
  return std::shared_ptr<T>(std::shared_ptr<void>(), &object);
}

struct ScanRig {
  explicit ScanRig(GameLayout layout = {}) : game(journal, layout), data(config_for(layout)) {
    game.clock = &clock;
    speed.set("0.2");
    dist.set("50");
  }

  void run() {
    running.set();
    run_task(ScanCalibration(data),
             ScanServices{.window = borrowed(game),
                          .mouse = borrowed(game),
                          .clock = borrowed(clock),
                          .ocr = ocr ? borrowed(*ocr) : nullptr,
                          .normalizer = borrowed(*normalizer),
                          .sink = borrowed(sink),
                          .settings = borrowed(settings),
                          .gold_check_off = borrowed(gold_off),
                          .weapon_table = borrowed(weapons),
                          .record_folder = record_folder,
                          .wall_clock = [this] { return wall_time; },
                          .pictures = pictures,
                          .read_only = read_only,
                          .clear_own_windows = clear_own_windows},
             running);
  }
  // n gold items with the given panel lines, then one that is not gold.
  // Items with the same lines draw alike (identical items); items without
  // lines each draw a panel of their own, so that every click shows a change.
  void fill(std::size_t n, std::vector<std::string> lines = {}) {
    game.items.assign(n, Item{true, lines, false});
    if (lines.empty()) {
      for (std::size_t i = 0; i < n; ++i) game.items[i].looks_like = static_cast<int>(i);
    }
    game.items.push_back(Item{false, {}, false});
  }

  Journal journal;
  FakeClock clock{journal};
  FakeGame game;
  RecordingSink sink{journal};
  std::unique_ptr<TextNormalizer> normalizer = std::make_unique<TextNormalizer>(std::make_unique<IdentityConverter>());
  LiveSettings settings;
  LiveText& speed = settings.speed_text;
  LiveText& dist = settings.scroll_distance_text;
  std::atomic<bool> gold_off{false};
  WeaponTableStore weapons;
  RunFlag running;
  OcrEngine* ocr = &game;
  ScanConfig data;
  std::filesystem::path record_folder;  // empty: no record
  std::shared_ptr<FailurePictures> pictures;  // null: none kept
  bool read_only = false;
  std::function<KeepClearOutcome(const ScanReach&)> clear_own_windows;  // empty: none
  std::chrono::system_clock::time_point wall_time = std::chrono::system_clock::from_time_t(1'800'000'000);
};

// The simulated game, shared, with a record in a scratch folder: what a scan
// started by scan control runs on.
struct SharedGame {
  // The services of a scan on this game that writes to `sink`.
  ScanServices services(std::shared_ptr<LogSink> sink) const {
    return ScanServices{.window = game,
                        .mouse = game,
                        .clock = clock,
                        .ocr = game,
                        .normalizer = normalizer,
                        .sink = std::move(sink),
                        .settings = config.live_texts(),
                        .gold_check_off = gold_off,
                        .weapon_table = weapons};
  }

  ScratchFolder dir;
  std::shared_ptr<Journal> journal = std::make_shared<Journal>();
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(*journal);
  std::shared_ptr<FakeGame> game = [this] {
    auto g = std::make_shared<FakeGame>(*journal);
    g->clock = clock.get();
    return g;
  }();
  ConfigRecord config = record_for(dir / "config.json", game->layout());
  std::shared_ptr<TextNormalizer> normalizer =
      std::make_shared<TextNormalizer>(std::make_unique<IdentityConverter>());
  std::shared_ptr<std::atomic<bool>> gold_off = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<WeaponTableStore> weapons = std::make_shared<WeaponTableStore>();
};

}  // namespace veltrane::testing
