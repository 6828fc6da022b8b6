// The practice board's own drawing before and after drags, through the
// program's measurement of the grid's shift and its verdict on each drag, at
// 720p, 1080p and 1440p: what a scan would do with each distance a user
// might set.
#include <gtest/gtest.h>

#include <QImage>
#include <opencv2/imgproc.hpp>

#include "gamewindow/grid_shift.hpp"
#include "scan/drag_check.hpp"
#include "scan/panel_watch.hpp"
#include "tools/practice-board/board_model.hpp"
#include "tools/practice-board/board_render.hpp"
#include "tools/practice-board/demo_inventory.hpp"

namespace {

using board::BoardModel;
using board::Item;
using board::Rarity;
using veltrane::BgrImage;
using veltrane::DragCheck;
using veltrane::DragVerdict;
using veltrane::GridShift;

BgrImage picture(const BoardModel& model) {
  const QImage rgb = board::render_board(model, {}).convertToFormat(QImage::Format_RGB888);
  const cv::Mat view(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()),
                     static_cast<std::size_t>(rgb.bytesPerLine()));
  BgrImage bgr;
  cv::cvtColor(view, bgr, cv::COLOR_RGB2BGR);
  return bgr;
}

// The box the scan compares: the rows it visits in place.
veltrane::ScreenRect visited_rows(const board::Geometry& g) {
  return veltrane::grid_box({.rx = double(g.first_x), .ry = double(g.first_y), .rdx = double(g.pitch),
                             .rdy = double(g.pitch)},
                            {g.cell, g.cell});
}

std::vector<Item> all_gold(int count) {
  std::vector<Item> items(static_cast<std::size_t>(count));
  for (auto& item : items) item.lines = {"攻击力提升 +15%"};
  return items;
}

struct Size {
  int width, height;
};
const Size kSizes[] = {{1280, 720}, {1920, 1080}, {2560, 1440}};

std::string name_of(const Size& s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

// Clicks the cell at (row, column) of the window, as the scan does; rows and
// columns from 0, `dy` added to the calibrated place.
void click_cell(BoardModel& model, int row, int column, int dy = 0) {
  const board::Geometry& g = model.geometry();
  model.click(g.first_x + column * g.pitch, g.first_y + row * g.pitch + dy, 0);
}

TEST(PracticeBoardDrags, TheShiftIsMeasuredToThePixelAtEverySize) {
  for (const Size& size : kSizes) {
    const auto g = board::geometry_for(size.width, size.height);
    for (const bool alike : {true, false}) {
      // Ninety gold items look all alike but for the cell clicked last; the
      // demo inventory's rows differ.
      BoardModel model(g, alike ? all_gold(90) : board::demo_inventory());
      click_cell(model, 4, 8);  // the last cell before a drag
      const BgrImage before = picture(model);
      for (const int moved : {0, 50, 60, 70, 90, 140, g.pitch, 2 * g.pitch}) {
        SCOPED_TRACE(name_of(size) + (alike ? " all gold" : " demo") + ", moved " + std::to_string(moved));
        model.set_scroll(moved);
        ASSERT_EQ(model.scroll(), moved);
        const GridShift s = veltrane::measure_grid_shift(before, picture(model), visited_rows(g), g.pitch);
        EXPECT_EQ(int(s.kind), int(GridShift::Kind::clear));
        EXPECT_EQ(s.shift, moved);
      }
      // The pitch from the picture, whatever two clicks made of it.
      for (const int off : {-3, 0, 4}) {
        const BgrImage box = before(cv::Rect(visited_rows(g).left, visited_rows(g).top, visited_rows(g).width,
                                             visited_rows(g).height));
        const auto pitch = veltrane::measure_row_pitch(box, g.pitch + off);
        ASSERT_TRUE(pitch) << name_of(size) << " off by " << off;
        EXPECT_NEAR(*pitch, g.pitch, 0.15) << name_of(size) << " off by " << off;
      }
    }
  }
}

// A scan's drags on a board of 90 gold items: rows 1-5 read in place, then
// after each drag the row at the fifth row's place (moved by the verdict's
// offset) is clicked, until the last item row has been read. Gives the stop
// line, or nothing when every row came to the place exactly once.
struct Outcome {
  std::optional<std::string> stopped;
  std::vector<std::string> lines;
  std::vector<int> rows;  // the item rows read after drags
};

Outcome scan_drags(const Size& size, long long setting, int calibration_error = 0) {
  const auto g = board::geometry_for(size.width, size.height);
  BoardModel model(g, all_gold(90));
  const int last_row = 9;
  click_cell(model, 4, 8);
  const BgrImage first = picture(model);
  const veltrane::ScreenRect box = visited_rows(g);
  const auto pitch =
      veltrane::measure_row_pitch(first(cv::Rect(box.left, box.top, box.width, box.height)), g.pitch + calibration_error);
  DragCheck check(pitch.value_or(g.pitch + calibration_error), g.cell);
  Outcome out;
  BgrImage before = first;
  for (int drag = 0; drag < last_row - 4; ++drag) {
    const long long distance = check.next_distance(setting);
    model.drag_to(model.scroll(), static_cast<int>(distance));
    const BgrImage after = picture(model);
    const DragVerdict v = check.after_drag(distance, veltrane::measure_grid_shift(before, after, box, g.pitch));
    if (v.kind == DragVerdict::Kind::stop) {
      out.stopped = v.log_line;
      return out;
    }
    if (!v.log_line.empty()) out.lines.push_back(v.log_line);
    // The fifth row's place, where the verdict says the row stands now.
    const auto item = model.cell_at(g.first_x + 8 * g.pitch, g.first_y + 4 * g.pitch + v.row_offset);
    EXPECT_TRUE(item) << "drag " << drag + 1;
    if (!item) return out;
    out.rows.push_back(*item / 9);
    click_cell(model, 4, 8, v.row_offset);
    before = picture(model);
  }
  return out;
}

TEST(PracticeBoardDrags, EachDistanceReadsEveryRowOnceOrStopsWithTheDistanceToSet) {
  struct Case {
    Size size;
    long long setting;
    int calibration_error;
    const char* stop;  // a part of the stop line, or null: every row once
    int corrections;
  };
  const Case cases[] = {
      {{1280, 720}, 60, 0, nullptr, 0},
      {{1280, 720}, 50, 0, nullptr, 2},
      {{1280, 720}, 70, 0, nullptr, 2},
      {{1280, 720}, 90, 0, "翻页距离应为约 60 像素（网格行距 60）", 0},
      {{1280, 720}, 140, 0, "翻页距离应为约 60 像素（网格行距 60）", 0},
      // The grid calibrated by clicks 3 pixels off: the pitch is the picture's.
      {{1280, 720}, 60, 3, nullptr, 0},
      {{1920, 1080}, 90, 0, nullptr, 0},
      {{1920, 1080}, 140, 0, "翻页距离应为约 90 像素（网格行距 90）", 0},
      // The window's old hint for 2K: 140 on a pitch of 120 is made good.
      {{2560, 1440}, 140, 0, nullptr, 2},
      {{2560, 1440}, 90, 0, "翻页距离应为约 120 像素（网格行距 120）", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(name_of(c.size) + " distance " + std::to_string(c.setting));
    const Outcome out = scan_drags(c.size, c.setting, c.calibration_error);
    if (c.stop) {
      ASSERT_TRUE(out.stopped);
      EXPECT_NE(out.stopped->find(c.stop), std::string::npos) << *out.stopped;
      EXPECT_TRUE(out.rows.empty());
    } else {
      EXPECT_FALSE(out.stopped) << out.stopped.value_or("");
      EXPECT_EQ(out.rows, (std::vector<int>{5, 6, 7, 8, 9}));
      EXPECT_EQ(static_cast<int>(out.lines.size()), c.corrections);
    }
  }
}

}  // namespace
