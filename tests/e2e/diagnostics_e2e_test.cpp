// The diagnostic bundle of the whole program: after a scan, the main window's
// "生成诊断包" shows what goes in and, once confirmed, writes one zip beside
// the data files that unzip accepts, holding the program's files and a
// 诊断信息.txt that names the screen, the game window and the capture method
// actually in use. The working folder's path holds Chinese characters and a
// space (also under Wine, where the test runs the Windows zip's programs).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "tests/e2e/desktop.hpp"

namespace {

using namespace e2e;

std::pair<std::string, bool> run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {"", false};
  char chunk[4096];
  while (std::size_t n = fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
  return {out, pclose(pipe) == 0};
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// The small buttons of the main window's left column (each framed by a line
// of #C8C8C8: 添加错字纠正, 修改武器数据, 生成诊断包), top to bottom.
std::vector<Box> small_buttons(XSession& x, const MainWindow& main) {
  // Down to a button's height below the start button: the column's last small
  // button may end a little lower than it (under Wine it does).
  const Box column{main.box.x, main.box.y, main.start_button.x - main.box.x,
                   main.start_button.y - main.box.y + 2 * main.start_button.h};
  const cv::Mat pixels = x.capture(column);
  cv::Mat frame;
  cv::inRange(pixels, cv::Scalar(200, 200, 200), cv::Scalar(200, 200, 200), frame);
  cv::Mat labels, stats, centroids;
  const int count = cv::connectedComponentsWithStats(frame, labels, stats, centroids);
  std::vector<Box> found;
  for (int i = 1; i < count; ++i) {
    // A frame: a wide, low box whose pixels run all round it.
    const int w = stats.at<int>(i, cv::CC_STAT_WIDTH), h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
    if (w < 40 || h < 10 || h > 60 || stats.at<int>(i, cv::CC_STAT_AREA) < 2 * (w + h) - 8) continue;
    found.push_back({column.x + stats.at<int>(i, cv::CC_STAT_LEFT), column.y + stats.at<int>(i, cv::CC_STAT_TOP), w, h});
  }
  std::sort(found.begin(), found.end(), [](const Box& a, const Box& b) { return a.y < b.y; });
  return found;
}

// Gives the focus to the box with this title and types the keys into it.
bool answer_box(XSession& x, const std::string& title, const std::vector<std::string>& keys) {
  const auto box = x.find_window(title, 20s);
  if (!box) return false;
  std::this_thread::sleep_for(300ms);
  x.focus_window(*box);
  std::this_thread::sleep_for(200ms);
  for (const std::string& key : keys) {
    x.type_key(key);
    std::this_thread::sleep_for(150ms);
  }
  return true;
}

std::vector<fs::path> zips_in(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".zip") found.push_back(entry.path());
  }
  return found;
}

TEST(DiagnosticBundle, TheButtonListsThenWritesOneZipOfTheProgramsOwnFiles) {
  // Every temporary folder of this test, the working folder among them,
  // under a parent whose name holds Chinese characters and a space.
  const fs::path parent = fs::temp_directory_path() / "诊断 测试";
  fs::create_directories(parent);
  const char* old_tmpdir = std::getenv("TMPDIR");
  const std::string restore = old_tmpdir ? old_tmpdir : "";
  setenv("TMPDIR", parent.c_str(), 1);
  struct Restore {
    std::string value;
    bool had;
    ~Restore() { had ? setenv("TMPDIR", value.c_str(), 1) : unsetenv("TMPDIR"); }
  } restore_tmpdir{restore, old_tmpdir != nullptr};

  Desktop desk({mixed_item(0), mixed_item(1), other(Rarity::purple)});
  ASSERT_NE(desk.dir().string().find("诊断 测试"), std::string::npos);
  write_weapon_csv(desk.dir() / "weapon_data.csv", kWeapons);
  desk.write_calibrated_config("0.2");
  TempDir outside;
  if (!under_wine()) {
    // A link in the working folder to a file elsewhere: never followed.
    // (Wine shows a Unix link to a Windows program as the file itself.)
    veltrane::write_file_atomically(outside.path() / "secret.txt", "not the program's");
    fs::create_directories(desk.dir() / "scans");
    fs::create_symlink(outside.path() / "secret.txt", desk.dir() / "scans" / "扫描_2099-01-01_00-00-00.csv");
  }
  const MainWindow main = desk.start_app();
  ASSERT_NE(main.window, 0u);
  ASSERT_TRUE(run_scan(desk.x(), main, 60s)) << desk.log();

  const std::vector<Box> buttons = small_buttons(desk.x(), main);
  if (buttons.size() != 4u) desk.x().save_screen(desk.dir() / "buttons.png");
  ASSERT_EQ(buttons.size(), 4u) << "the left column's small buttons (screen in " << desk.dir() << ")";
  desk.x().click(buttons[2].cx(), buttons[2].cy());
  // The list first, "否" its default: Tab to "是", then space.
  ASSERT_TRUE(answer_box(desk.x(), "生成诊断包", {"Tab", "space"})) << "no list before writing\n" << desk.log();
  ASSERT_TRUE(wait_until([&] { return !zips_in(desk.dir()).empty(); }, 30s)) << desk.log();
  ASSERT_TRUE(answer_box(desk.x(), "生成诊断包", {"Return"})) << "no box saying where the zip is";

  const std::vector<fs::path> zips = zips_in(desk.dir());
  ASSERT_EQ(zips.size(), 1u);
  EXPECT_EQ(zips[0].filename().string().rfind("诊断包_", 0), 0u) << zips[0];
  const auto [tested, ok] = run("unzip -t " + quoted(zips[0]));
  EXPECT_TRUE(ok) << tested;
  const auto [listed, listed_ok] = run("unzip -Z1 " + quoted(zips[0]));
  ASSERT_TRUE(listed_ok);
  for (const char* name : {"诊断信息.txt\n", "veltrane.log\n", "config.json\n", "weapon_data.csv\n", "scans/扫描_"}) {
    EXPECT_NE(listed.find(name), std::string::npos) << name << "\n" << listed;
  }
  EXPECT_EQ(listed.find("2099-01-01"), std::string::npos) << "the link was followed:\n" << listed;
  EXPECT_EQ(listed.find("board.log"), std::string::npos) << "not one of the program's files:\n" << listed;

  const std::string info = run("unzip -p " + quoted(zips[0]) + " 诊断信息.txt").first;
  for (const std::string& said :
       {std::string("1920×1080，位置 (0, 0)"), "客户区 " + std::to_string(kBoardWidth) + "×" + std::to_string(kBoardHeight),
        "校准时的游戏窗口: " + std::to_string(kBoardWidth) + "×" + std::to_string(kBoardHeight),
        std::string(under_wine() ? "截图方式: " : "截图方式: X11"), std::string("OCR 引擎: 已加载")}) {
    EXPECT_NE(info.find(said), std::string::npos) << said << "\n" << info;
  }
}

}  // namespace
