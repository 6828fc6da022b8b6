#pragma once
// The 保留 list: items the user keeps whatever the weapon table says, never
// unlocked by a plan. Kept in Baoliu.json beside config.json, one entry per
// item: its attribute text, normalised (the item's own name in the game's
// inventory is its attributes).
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

inline constexpr const char* kKeptItemsFile = "Baoliu.json";

class KeptItems {
 public:
  KeptItems() = default;
  explicit KeptItems(std::vector<std::string> texts);

  bool contains(std::string_view text) const;
  // Adds the text at the end, or removes it; nothing for an empty text.
  void set(const std::string& text, bool kept);
  const std::vector<std::string>& texts() const { return texts_; }

 private:
  std::vector<std::string> texts_;  // in the order added, each once
};

// Reads the list from the file's bytes: a JSON array of texts (a leading
// byte-order mark is allowed). Throws std::runtime_error naming the fault
// for anything else.
KeptItems parse_kept_items(std::string_view bytes);
// The list in the file: empty when nothing of that name exists; throws
// std::runtime_error (the path and the reason) when it cannot be read or is
// not such a list. A plan whose list cannot be read unlocks nothing.
KeptItems load_kept_items(const std::filesystem::path& file);

// The file's bytes: the program's JSON layout (util/json_layout.hpp).
std::string kept_items_json_bytes(const KeptItems& items);
// Rewrites the file safely, its previous content kept among its backups.
// Throws std::runtime_error on failure.
void write_kept_items(const std::filesystem::path& file, const KeptItems& items);

}  // namespace veltrane
