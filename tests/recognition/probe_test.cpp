// veltrane-probe's recognition commands, run as a user runs them, in a
// folder holding the program's files.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "tests/support/scratch_folder.hpp"
#include "util/files.hpp"
#include "util/utf8.hpp"

namespace veltrane {
namespace {

using testing::ScratchFolder;

struct ProbeRun {
  int status;
  std::string out, err;
};

ProbeRun probe(const ScratchFolder& dir, const std::vector<std::string>& args) {
  std::string command = "cd '" + dir.path().string() + "' && '" VELTRANE_PROBE "'";
  for (const auto& arg : args) command += " '" + arg + "'";
  command += " >probe.out 2>probe.err";
  const int raw = std::system(command.c_str());
  ProbeRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file_bytes(dir / "probe.out"), read_file_bytes(dir / "probe.err")};
  std::filesystem::remove(dir / "probe.out");
  std::filesystem::remove(dir / "probe.err");
  return run;
}

void put(const std::filesystem::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

TEST(Probe, RatioPrintsTheShortestRoundTripDecimal) {
  ScratchFolder dir;
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"ratio", "乙丙甲乙", "丙乙"}, "0.3333333333333333\n"},
      {{"ratio", "丙乙", "乙丙甲乙"}, "0.6666666666666666\n"},
      {{"ratio", "", ""}, "1.0\n"},
      {{"ratio", "甲乙丙丁戊", "甲乙丙子丑"}, "0.6\n"},
  };
  for (const auto& [args, out] : cases) {
    const ProbeRun r = probe(dir, args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, out) << args[1];
  }
}

TEST(Probe, BadArgumentsGiveUsageAndStatusTwo) {
  ScratchFolder dir;
  const std::vector<std::string> cases[] = {
      {},         {"nonsense"},         {"ratio", "a"},          {"ratio", "a", "b", "c"},
      {"clean"},  {"table", "extra"},   {"match"},               {"match", "--json"},
      {"match", "--verbose", "a"},      {"match", "a", "b"},
  };
  for (const auto& args : cases) {
    const ProbeRun r = probe(dir, args);
    EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]);
    EXPECT_NE(r.err.find("usage"), std::string::npos);
    EXPECT_EQ(r.out, "");
  }
}

TEST(Probe, CleanUsesTheCorrectionsOfTheFolder) {
  ScratchFolder dir;
  EXPECT_EQ(probe(dir, {"clean", "攻擊力+15%，暴出率", "ATK"}).out, "攻击力，暴出率\n\n");
  put(dir / "Jiucuo.json", R"({"暴出":"暴击"})");
  EXPECT_EQ(probe(dir, {"clean", "暴出率"}).out, "暴击率\n");
  put(dir / "Jiucuo.json", "\xEF\xBB\xBF{}");
  const ProbeRun broken = probe(dir, {"clean", "暴出率"});
  EXPECT_EQ(broken.status, 1);
  EXPECT_NE(broken.err.find("Jiucuo.json"), std::string::npos);

  // Nine corrections that feed each other, each ten times over: a failure
  // that says why, at once, instead of a billion characters.
  const std::u32string chain = U"甲乙丙丁戊己庚辛壬癸";
  nlohmann::ordered_json links = nlohmann::ordered_json::object();
  for (std::size_t i = 0; i < 9; ++i) links[encode_utf8(chain.substr(i, 1))] = encode_utf8(std::u32string(10, chain[i + 1]));
  put(dir / "Jiucuo.json", links.dump());
  const ProbeRun chained = probe(dir, {"clean", "甲"});
  EXPECT_EQ(chained.status, 1);
  EXPECT_NE(chained.err.find("纠错后的文本超过"), std::string::npos) << chained.err;
}

TEST(Probe, TableShowsRecordsAndTheBoxes) {
  ScratchFolder dir;
  const ProbeRun missing = probe(dir, {"table"});
  EXPECT_EQ(missing.status, 0);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "缺少必要文件: 未检测到武器文件：weapon_data.csv\n请确保文件在程序根目录下！\n");

  put(dir / "weapon_data.csv", "武器,毕业词条1\n甲, 攻击力 \n乙\n丙,x\n");
  const ProbeRun short_record = probe(dir, {"table"});
  EXPECT_EQ(short_record.out, "{\"武器\":\"甲\",\"毕业词条1\":\"攻击力\"}\n");
  EXPECT_EQ(short_record.err.rfind("读取失败: ", 0), 0u) << short_record.err;
}

TEST(Probe, MatchExplainsEveryWeaponInOrder) {
  ScratchFolder dir;
  put(dir / "weapon_data.csv",
      "\xEF\xBB\xBF武器,星级,毕业词条1,毕业词条2,毕业词条3\r\n"
      "甲,6星,攻击力提升,暴击率提升,\r\n"
      "乙,5星,生命值,,\r\n"
      "丙,4星,,,\r\n");
  const ProbeRun r = probe(dir, {"match", "--json", "攻击力提升，暴出率提升"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<nlohmann::json> lines;
  std::size_t from = 0;
  for (std::size_t nl; (nl = r.out.find('\n', from)) != std::string::npos; from = nl + 1) {
    lines.push_back(nlohmann::json::parse(r.out.substr(from, nl - from)));
  }
  ASSERT_EQ(lines.size(), 3u);
  const std::pair<const char*, bool> expected[] = {{"甲", true}, {"乙", false}, {"丙", false}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[i]["index"], i);
    EXPECT_EQ(lines[i]["name"], expected[i].first);
    EXPECT_EQ(lines[i]["fits"], expected[i].second);
  }
  EXPECT_EQ(lines[0]["attributes"][1]["verdict"], "partial");
  EXPECT_EQ(lines[0]["attributes"][1]["piece"], 1);

  const ProbeRun text = probe(dir, {"match", "攻击力提升，暴出率提升"});
  EXPECT_NE(text.out.find("#0 甲: fits"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("#1 乙: does not fit"), std::string::npos);
  EXPECT_NE(text.out.find("ratio 0.6666666666666666, partial"), std::string::npos);
}

}  // namespace
}  // namespace veltrane
