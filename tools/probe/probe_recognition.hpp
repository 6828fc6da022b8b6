#pragma once
// What the probe's recognition commands share: the program's files in the
// current folder, read the way the program reads them.
#include <iostream>
#include <memory>

#include "recognition/normalizer.hpp"
#include "recognition/weapon_table.hpp"

namespace veltrane::probe {

// Boxes the weapon table reader would show, printed as "title: text".
class StderrBoxes final : public MessageBoxes {
 public:
  void show(BoxKind, const std::string& title, const std::string& text) override {
    std::cerr << title << ": " << text << "\n";
  }
};

inline WeaponTable load_program_table() {
  StderrBoxes boxes;
  return load_weapon_csv("weapon_data.csv", boxes);
}

// The converter and Jiucuo.json; throws what the program would fail with.
inline std::unique_ptr<TextNormalizer> load_program_normalizer() {
  auto normalizer = std::make_unique<TextNormalizer>(TextConverter::create(), load_corrections("Jiucuo.json"));
  return normalizer;
}

}  // namespace veltrane::probe
