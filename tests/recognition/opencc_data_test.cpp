// The converter's config and dictionaries come from OpenCC's data folder
// whatever lies in the working folder: OpenCC on its own looks there first,
// for a config named by its bare name and for every dictionary a config names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "recognition/normalizer.hpp"
#include "recognition/opencc_converter.hpp"
#include "tests/support/scratch_folder.hpp"
#include "util/files.hpp"
#include "util/resources.hpp"

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// Known conversions: a character of the character table, a phrase that the
// phrase table keeps as it is (the character table alone would make it 干隆)
// and one it changes.
const std::vector<std::pair<std::string, std::string>> kKnown = {
    {"攻擊力", "攻击力"}, {"乾隆", "乾隆"}, {"乾燥", "干燥"}, {"頭髮", "头发"}};

void write(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

std::string real_dictionary(const std::string& name) {
  return read_file_bytes(resources::opencc_data_folder() / name, 1u << 26);
}

// The working folder for the life of the object.
class InFolder {
 public:
  explicit InFolder(const fs::path& folder) : before_(fs::current_path()) { fs::current_path(folder); }
  ~InFolder() { fs::current_path(before_); }

 private:
  fs::path before_;
};

TEST(OpenccData, FilesPlantedInTheWorkingFolderChangeNothing) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> plant;
  };
  const std::vector<Case> cases = {
      {"a config of the same name naming a dictionary of its own",
       [](const fs::path& dir) {
         write(dir / "t2s.json",
               R"({"name":"planted","segmentation":{"type":"mmseg","dict":{"type":"text","file":"planted.txt"}},)"
               R"("conversion_chain":[{"dict":{"type":"text","file":"planted.txt"}}]})");
         write(dir / "planted.txt", "攻擊\t防御\n乾\t湿\n頭\t脚\n");
       }},
      {"the two dictionaries swapped (both valid)",
       [](const fs::path& dir) {
         write(dir / "TSPhrases.ocd2", real_dictionary("TSCharacters.ocd2"));
         write(dir / "TSCharacters.ocd2", real_dictionary("TSPhrases.ocd2"));
       }},
      {"damaged dictionaries",
       [](const fs::path& dir) {
         for (const char* name : {"TSPhrases.ocd2", "TSCharacters.ocd2"}) {
           std::string bytes = real_dictionary(name);
           for (std::size_t i = 64; i < bytes.size(); i += 97) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
           write(dir / name, bytes);
         }
       }},
      {"a config that is not JSON and empty dictionaries",
       [](const fs::path& dir) {
         write(dir / "t2s.json", "{");
         write(dir / "TSPhrases.ocd2", "");
         write(dir / "TSCharacters.ocd2", "");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    c.plant(scratch.path());
    InFolder in(scratch.path());
    const auto converter = TextConverter::create();
    for (const auto& [traditional, simplified] : kKnown) EXPECT_EQ(converter->convert(traditional), simplified);
  }
}

}  // namespace
}  // namespace veltrane
