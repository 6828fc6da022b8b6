#pragma once
// A whole scan on the simulated game, a fake clock and a recording sink.
#include <atomic>
#include <memory>

#include "config/config_record.hpp"
#include "scan/scan_loop.hpp"
#include "scan_fakes.hpp"

namespace veltrane::testing {

inline ScanConfig config_for(const GameLayout& l) {
  ScanConfig data = ScanConfig::object();
  data["roi"] = {l.roi[0], l.roi[1], l.roi[2], l.roi[3]};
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

struct ScanRig {
  explicit ScanRig(GameLayout layout = {}) : game(journal, layout), data(config_for(layout)) {}

  void run() {
    running.set();
    ScanPorts ports{game, mouse, clock, ocr, *normalizer, sink, speed, dist, gold_off, weapons, running};
    run_task(ScanCalibration(data), ports);
  }
  // n gold items with the given panel lines, then one that is not gold.
  void fill(std::size_t n, std::vector<std::string> lines = {}) {
    game.items.assign(n, Item{true, lines, false});
    game.items.push_back(Item{false, {}, false});
  }

  Journal journal;
  FakeClock clock{journal};
  FakeGame game;
  RecordingSink sink{journal};
  MouseInput mouse{game, clock};
  std::unique_ptr<TextNormalizer> normalizer = std::make_unique<TextNormalizer>(std::make_unique<IdentityConverter>());
  LiveText speed{"0.2"};
  LiveText dist{"50"};
  std::atomic<bool> gold_off{false};
  WeaponList weapons;
  RunFlag running;
  OcrEngine* ocr = &game;
  ScanConfig data;
};

}  // namespace veltrane::testing
