#pragma once
// Game-like inventories: attribute lines in the game's words, gold items
// first as the game sorts them, then the other rarities.
#include <string>
#include <vector>

#include "tools/practice-board/board_model.hpp"

namespace board {

// The attribute names the generated items draw from.
const std::vector<std::string>& attribute_pool();

// A line as the panel shows it: the name and a value, e.g. "攻击力提升 +15%".
std::string attribute_line(const std::string& name, int value_seed);

// `gold` gold items with three attributes each (a fixed pseudo-random choice
// from `seed`), followed by `others` items of other rarities.
std::vector<Item> generated_inventory(int gold, int others, unsigned seed);

// What the board shows when no inventory file is given.
std::vector<Item> demo_inventory();

}  // namespace board
