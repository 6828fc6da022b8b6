// The practice board must read to the program as the game does: its cells
// through the gold test, its lock icon through the lock test, its panel
// through the OCR engine, and its printed calibration through the program's
// own configuration reader.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <opencv2/imgproc.hpp>

#include "config/config_store.hpp"
#include "gamewindow/pixels.hpp"
#include "ocr/ocr_engine.hpp"
#include "scan/scan_calibration.hpp"
#include "tools/practice-board/board_model.hpp"
#include "base/build_config.hpp"
#include "tools/practice-board/board_render.hpp"
#include "tools/practice-board/demo_inventory.hpp"
#include "util/json_layout.hpp"
#include "util/resources.hpp"

namespace {

using board::BoardModel;
using board::Item;
using board::Rarity;

struct Size {
  int width, height;
};
const Size kSizes[] = {{1280, 720}, {1920, 1080}, {2560, 1440}};

std::string name_of(const Size& s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

veltrane::BgrImage to_bgr(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  cv::Mat view(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()),
               static_cast<std::size_t>(rgb.bytesPerLine()));
  cv::Mat bgr;
  cv::cvtColor(view, bgr, cv::COLOR_RGB2BGR);
  return bgr;
}

Item item_of(Rarity rarity, bool locked = false) {
  Item item;
  item.rarity = rarity;
  item.lines = {"攻击力提升 +15%", "暴击率提升 +8%", "生命值提升 +300"};
  item.locked = locked;
  return item;
}

// Every rarity, in a pattern that puts each one in every column somewhere,
// followed by empty cells.
std::vector<Item> rarity_mix(int count) {
  const Rarity cycle[] = {Rarity::gold, Rarity::orange, Rarity::gold,  Rarity::purple,
                          Rarity::blue, Rarity::gold,   Rarity::green, Rarity::grey};
  std::vector<Item> items;
  for (int i = 0; i < count; ++i) items.push_back(item_of(cycle[i % 8]));
  return items;
}

bool gold_at(const veltrane::BgrImage& capture, const board::Geometry& g, int row, int col) {
  const int x = g.first_x + col * g.pitch;
  const int y = g.first_y + row * g.pitch;
  return veltrane::is_gold(veltrane::crop_cell(capture, x, y, {g.cell, g.cell}));
}

TEST(PracticeBoard, GoldTestSeesExactlyTheGoldCellsAtEverySize) {
  for (const Size& size : kSizes) {
    SCOPED_TRACE(name_of(size));
    const auto g = board::geometry_for(size.width, size.height);
    BoardModel model(g, rarity_mix(40));  // the fifth row ends in empty cells
    model.click(g.first_x + 2 * g.pitch, g.first_y, 0);  // a selected cell is framed, still gold
    const auto capture = to_bgr(board::render_board(model, {}));
    for (int row = 0; row < 5; ++row) {
      for (int col = 0; col < 9; ++col) {
        const int index = row * 9 + col;
        const bool expected = index < 40 && model.items()[index].rarity == Rarity::gold;
        EXPECT_EQ(gold_at(capture, g, row, col), expected) << "cell " << row + 1 << "-" << col + 1;
      }
    }
  }
}

TEST(PracticeBoard, LockTestReadsTheIconAlsoWhenThePickIsSlightlyOff) {
  for (const Size& size : kSizes) {
    SCOPED_TRACE(name_of(size));
    const auto g = board::geometry_for(size.width, size.height);
    BoardModel model(g, {item_of(Rarity::gold, false), item_of(Rarity::gold, true)});
    for (int index : {0, 1}) {
      model.click(g.first_x + index * g.pitch, g.first_y, 0);
      const auto capture = to_bgr(board::render_board(model, {}));
      const bool locked = model.items()[index].locked;
      for (int dx : {-5, 0, 5})
        for (int dy : {-5, 0, 5})
          EXPECT_EQ(veltrane::is_already_locked(capture, g.lock_x() + dx, g.lock_y() + dy), locked)
              << "item " << index << " offset " << dx << "," << dy;
    }
  }
}

TEST(PracticeBoard, ClickingTheLockIconTogglesTheShownItemOnly) {
  const auto g = board::geometry_for(1920, 1080);
  BoardModel model(g, {item_of(Rarity::gold), item_of(Rarity::purple, true)});
  // No panel yet: the click is recorded as ignored and changes nothing.
  EXPECT_FALSE(model.click(g.lock_x(), g.lock_y(), 1));
  EXPECT_FALSE(model.items()[0].locked);

  ASSERT_TRUE(model.click(g.first_x, g.first_y, 2));
  ASSERT_TRUE(model.click(g.lock_x(), g.lock_y(), 3));
  EXPECT_TRUE(model.items()[0].locked);
  const auto capture = to_bgr(board::render_board(model, {}));
  EXPECT_TRUE(veltrane::is_already_locked(capture, g.lock_x(), g.lock_y())) << "the icon turns dark at once";

  ASSERT_TRUE(model.click(g.first_x + g.pitch, g.first_y, 4));
  ASSERT_TRUE(model.click(g.lock_x(), g.lock_y(), 5));
  EXPECT_FALSE(model.items()[1].locked) << "a second item's lock click unlocks that item";
  EXPECT_TRUE(model.items()[0].locked);
  EXPECT_EQ(model.records()[0].clicks, 1);
  EXPECT_EQ(model.records()[0].lock_clicks, 1);
  EXPECT_EQ(model.records()[1].lock_clicks, 1);

  std::vector<std::string> kinds;
  for (const auto& e : model.events()) kinds.push_back(e.kind);
  EXPECT_EQ(kinds, (std::vector<std::string>{"lock_ignored", "open", "lock", "open", "unlock"}));
}

// With the panel delay on, the panel shown before stays until the new one
// appears, as a slow game shows it: a lock click meanwhile toggles the item
// that is shown, not the one just opened; before any panel it changes nothing.
TEST(PracticeBoard, DelayedPanelLeavesThePreviousPanelAndItsLockUntilItAppears) {
  const auto g = board::geometry_for(1280, 720);
  Item second = item_of(Rarity::gold);
  second.lines = {"生命值提升 +600"};
  BoardModel model(g, {item_of(Rarity::gold), second});
  ASSERT_TRUE(model.click(g.first_x, g.first_y, 0, /*show_panel_now=*/false));
  EXPECT_FALSE(model.panel_shown());
  const auto hidden = to_bgr(board::render_board(model, {}));
  EXPECT_TRUE(veltrane::is_already_locked(hidden, g.lock_x(), g.lock_y())) << "no bright icon yet";
  EXPECT_FALSE(model.click(g.lock_x(), g.lock_y(), 1));
  EXPECT_FALSE(model.items()[0].locked);
  model.show_panel();
  const auto first_panel = to_bgr(board::render_board(model, {}));

  // The second item opened: until its panel appears the first one's stays.
  ASSERT_TRUE(model.click(g.first_x + g.pitch, g.first_y, 2, /*show_panel_now=*/false));
  EXPECT_EQ(model.selected(), 1);
  EXPECT_EQ(model.shown(), 0);
  const auto stale = to_bgr(board::render_board(model, {}));
  const cv::Rect roi(g.ocr_region.x, g.ocr_region.y, g.ocr_region.w, g.ocr_region.h);
  EXPECT_EQ(cv::norm(stale(roi), first_panel(roi), cv::NORM_INF), 0) << "the first item's panel, pixel for pixel";
  EXPECT_TRUE(model.click(g.lock_x(), g.lock_y(), 3));
  EXPECT_TRUE(model.items()[0].locked) << "the lock of the shown item";
  EXPECT_FALSE(model.items()[1].locked);
  model.show_panel();
  EXPECT_EQ(model.shown(), 1);
  EXPECT_TRUE(model.click(g.lock_x(), g.lock_y(), 4));
  EXPECT_TRUE(model.items()[1].locked);
  EXPECT_EQ(model.records()[0].lock_clicks, 1);
  EXPECT_EQ(model.records()[1].lock_clicks, 1);
}

// Lost lock clicks: the listed clicks on the icon change nothing and are
// recorded as dropped; the others toggle as usual.
TEST(PracticeBoard, DroppedLockClicksChangeNothing) {
  const auto g = board::geometry_for(1920, 1080);
  BoardModel model(g, {item_of(Rarity::gold), item_of(Rarity::gold)});
  model.drop_lock_clicks({1, 3});
  EXPECT_FALSE(model.click(g.lock_x(), g.lock_y(), 0)) << "no panel: ignored, and not counted";
  ASSERT_TRUE(model.click(g.first_x, g.first_y, 1));
  EXPECT_FALSE(model.click(g.lock_x(), g.lock_y(), 2));
  EXPECT_FALSE(model.items()[0].locked);
  EXPECT_TRUE(model.click(g.lock_x(), g.lock_y(), 3));
  EXPECT_TRUE(model.items()[0].locked);
  ASSERT_TRUE(model.click(g.first_x + g.pitch, g.first_y, 4));
  EXPECT_FALSE(model.click(g.lock_x(), g.lock_y(), 5));
  EXPECT_FALSE(model.items()[1].locked);
  EXPECT_EQ(model.records()[0].lock_clicks, 1);
  EXPECT_EQ(model.records()[1].lock_clicks, 0);
  std::vector<std::string> kinds;
  for (const auto& e : model.events()) kinds.push_back(e.kind + " " + std::to_string(e.item));
  EXPECT_EQ(kinds, (std::vector<std::string>{"lock_ignored -1", "open 0", "lock_dropped 0", "lock 0", "open 1",
                                             "lock_dropped 1"}));
}

TEST(PracticeBoard, ClicksHitCellsNotTheGapsAndEmptyCellsCloseThePanel) {
  const auto g = board::geometry_for(1920, 1080);
  BoardModel model(g, rarity_mix(10));
  const int margin = (g.pitch - g.cell) / 2;
  const int left = g.grid.x + g.pitch + margin;  // first pixel of column 2
  struct Case {
    int x, y;
    std::optional<int> cell;
  };
  const Case cases[] = {
      {g.first_x, g.first_y, 0},
      {left, g.first_y, 1},
      {left - 1, g.first_y, std::nullopt},           // the gap left of column 2
      {left + g.cell - 1, g.first_y, 1},
      {left + g.cell, g.first_y, std::nullopt},      // the gap right of it
      {g.first_x + 8 * g.pitch, g.first_y + g.pitch, 17},
      {g.grid.x + g.grid.w + 5, g.first_y, std::nullopt},  // beside the grid
  };
  for (const auto& c : cases) EXPECT_EQ(model.cell_at(c.x, c.y), c.cell) << c.x << "," << c.y;

  ASSERT_TRUE(model.click(g.first_x, g.first_y, 0));
  EXPECT_TRUE(model.panel_shown());
  ASSERT_TRUE(model.click(g.first_x + 4 * g.pitch, g.first_y + g.pitch, 0));  // item 13: empty
  EXPECT_FALSE(model.selected().has_value());
  EXPECT_FALSE(model.panel_shown());
  EXPECT_EQ(model.events().back().kind, "click_empty");
}

// A drag of the calibrated distance from the fifth row brings the next
// inventory row exactly to the fifth row's place, as the scan expects.
TEST(PracticeBoard, DragOfOneRowPitchBringsTheNextRowToTheFifthRowsPlace) {
  for (const Size& size : kSizes) {
    SCOPED_TRACE(name_of(size));
    const auto g = board::geometry_for(size.width, size.height);
    std::vector<Item> items;
    // Rows alternate gold and blue, so each row's look names its parity.
    for (int row = 0; row < 8; ++row)
      for (int col = 0; col < 9; ++col) items.push_back(item_of(row % 2 ? Rarity::blue : Rarity::gold));
    BoardModel model(g, items);
    for (int drags = 1; drags <= 3; ++drags) {
      model.drag_to(model.scroll(), g.pitch);
      const auto capture = to_bgr(board::render_board(model, {}));
      const int row_at_fifth_place = 4 + drags;
      EXPECT_EQ(gold_at(capture, g, 4, 0), row_at_fifth_place % 2 == 0) << "after " << drags << " drags";
      EXPECT_EQ(model.cell_at(g.first_x, g.first_y + 4 * g.pitch), row_at_fifth_place * 9);
    }
  }
}

TEST(PracticeBoard, ScrollStaysWithinTheGrid) {
  const auto g = board::geometry_for(1280, 720);
  BoardModel model(g, rarity_mix(20));  // three item rows
  model.drag_to(0, -50);
  EXPECT_EQ(model.scroll(), 0);
  model.drag_to(0, 100000);
  EXPECT_EQ(model.scroll(), model.max_scroll());
  // Every item row can still be dragged up to the fifth row's place, and
  // the row after the last item too.
  EXPECT_GE(model.max_scroll(), 3 * g.pitch);
}

TEST(PracticeBoard, PrintedCalibrationIsACompleteConfigurationThatFitsTheBoard) {
  for (const Size& size : kSizes) {
    SCOPED_TRACE(name_of(size));
    const auto g = board::geometry_for(size.width, size.height);
    const auto text = veltrane::dump_json_layout(board::calibration_json(g, 100, 40));
    const auto config = veltrane::parse_config_text(text);
    ASSERT_TRUE(config.has_value());
    EXPECT_TRUE(veltrane::is_config_complete(*config));
    const veltrane::ScanCalibration calibration(*config);
    const auto grid = calibration.grid();
    EXPECT_EQ(grid.rdy, std::stoi((*config)["scroll_pixel_dist"].get<std::string>()))
        << "one row's pitch is the drag distance";
    EXPECT_EQ((*config)["grid"]["p11"], nlohmann::ordered_json({100 + g.first_x, 40 + g.first_y}));
    const auto region = calibration.ocr_region();
    // The panel region holds the lines and leaves the lock icon out.
    EXPECT_FALSE(g.ocr_region.contains(g.lock_x(), g.lock_y()));
    EXPECT_GE(region.y, g.panel.y);
    EXPECT_LE(region.y + region.height, g.panel.y + g.panel.h);
  }
  EXPECT_EQ(board::calibration_json(board::geometry_for(1920, 1080), 0, 0)["scroll_pixel_dist"], "90");
}

TEST(PracticeBoard, InventoryFileFaultsNameTheItemAndMember) {
  struct Case {
    const char* json;
    const char* message;
  };
  const Case cases[] = {
      {"{", "not valid JSON"},
      {"{\"things\": []}", "no \"items\""},
      {"{\"items\": {}}", "not an array"},
      {"[1]", "item 0: not an object"},
      {"[{}, {\"rarity\": \"mythic\"}]", "item 1: unknown rarity \"mythic\""},
      {"[{\"lines\": \"攻击力\"}]", "item 0: \"lines\" is not an array"},
      {"[{\"lines\": [1]}]", "item 0: a line is not a string"},
      {"[{\"locked\": \"yes\"}]", "item 0: \"locked\""},
  };
  for (const auto& c : cases) {
    try {
      board::parse_inventory(c.json);
      ADD_FAILURE() << "accepted " << c.json;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  const auto items = board::parse_inventory(R"({"items": [{}, {"rarity": "purple", "locked": true,
      "lines": ["攻击力提升 +15%"]}]})");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].rarity, Rarity::gold);
  EXPECT_FALSE(items[0].locked);
  EXPECT_EQ(items[1].rarity, Rarity::purple);
  EXPECT_TRUE(items[1].locked);
  EXPECT_EQ(items[1].lines, std::vector<std::string>{"攻击力提升 +15%"});
}

std::string without_spaces(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  return s;
}

// The program's OCR engine reads the panel's lines, through the same
// preparation the scan uses, at every size and with the noise knob on.
TEST(PracticeBoard, OcrEngineReadsThePanelLines) {
  std::unique_ptr<veltrane::OcrEngine> engine;
  try {
    // A release build's tests stand in the build tree, whose root holds the models.
    const std::filesystem::path models =
        veltrane::build::kDevelopmentTree
            ? veltrane::default_ocr_model_dir()
            : veltrane::resources::program_folder().parent_path().parent_path() / veltrane::resources::kModelFolder;
    engine = veltrane::make_ocr_engine(models);
  } catch (const std::exception& e) {
    FAIL() << "no OCR engine: " << e.what();
  }
  Item item;
  item.lines = {"攻击力提升 +15%", "源石技艺强度提升 +9%", "生命值 +300"};
  struct Case {
    Size size;
    double noise;
  };
  const Case cases[] = {{kSizes[0], 0.0}, {kSizes[1], 0.0}, {kSizes[2], 0.0}, {kSizes[0], 12.0}};
  for (const auto& [size, noise] : cases) {
    {
      SCOPED_TRACE(name_of(size) + " noise " + std::to_string(noise));
      const auto g = board::geometry_for(size.width, size.height);
      BoardModel model(g, {item});
      model.click(g.first_x, g.first_y, 0);
      board::RenderOptions options;
      options.noise_sigma = noise;
      const auto capture = to_bgr(board::render_board(model, options));
      const auto config = board::calibration_json(g, 0, 0);
      const veltrane::OcrRegion region{config["roi"][0].get<double>(), config["roi"][1].get<double>(),
                                       config["roi"][2].get<double>(), config["roi"][3].get<double>()};
      const auto lines = engine->recognize(veltrane::prepare_panel(capture, region));
      std::vector<std::string> texts;
      for (const auto& l : lines) texts.push_back(without_spaces(l.text));
      std::vector<std::string> expected;
      for (const auto& l : item.lines) expected.push_back(without_spaces(l));
      EXPECT_EQ(texts, expected);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
  QApplication app(argc, argv);  // the window tests need widgets
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
