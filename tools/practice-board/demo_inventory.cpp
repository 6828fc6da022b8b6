#include "tools/practice-board/demo_inventory.hpp"

#include <algorithm>
#include <random>

namespace board {

const std::vector<std::string>& attribute_pool() {
  static const std::vector<std::string> pool = {
      "攻击力提升", "生命值提升",   "暴击率提升",   "源石技艺强度提升", "物理伤害提升",
      "灼热伤害提升", "寒冷伤害提升", "电磁伤害提升", "自然伤害提升",     "治疗效率提升",
      "力量提升",   "敏捷提升",     "智识提升",     "意志提升",         "终结技充能效率提升",
  };
  return pool;
}

std::string attribute_line(const std::string& name, int value_seed) {
  const int value = 5 + (value_seed * 7) % 31;
  if (name.find("生命值") != std::string::npos && value_seed % 2 == 0) return name + " +" + std::to_string(value * 20);
  return name + " +" + std::to_string(value) + "%";
}

std::vector<Item> generated_inventory(int gold, int others, unsigned seed) {
  std::mt19937 rng(seed);
  const auto& pool = attribute_pool();
  std::vector<Item> items;
  for (int i = 0; i < gold + others; ++i) {
    Item item;
    item.name = "基质 " + std::to_string(i + 1);
    if (i < gold) {
      item.rarity = Rarity::gold;
    } else {
      static const Rarity rest[] = {Rarity::orange, Rarity::purple, Rarity::blue, Rarity::green, Rarity::grey};
      item.rarity = rest[(i - gold) % 5];
    }
    std::vector<std::size_t> picks(pool.size());
    for (std::size_t k = 0; k < picks.size(); ++k) picks[k] = k;
    std::shuffle(picks.begin(), picks.end(), rng);
    for (int k = 0; k < 3; ++k) item.lines.push_back(attribute_line(pool[picks[k]], static_cast<int>(rng() % 97)));
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<Item> demo_inventory() {
  auto items = generated_inventory(40, 14, 17);
  for (std::size_t i = 3; i < items.size(); i += 7) items[i].locked = true;
  return items;
}

}  // namespace board
