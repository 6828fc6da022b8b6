// What the scan does after a drag, from the grid's measured shift: single
// drags of the distances users set, and whole runs of drags against a game
// whose grid moves by its own ratio, dead zone and end, where every row must
// come to the visited place exactly once or the run stops with the distance to
// set.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "scan/drag_check.hpp"

namespace veltrane {
namespace {

using Kind = DragVerdict::Kind;

const char* name_of(Kind k) {
  switch (k) {
    case Kind::fine: return "fine";
    case Kind::corrected: return "corrected";
    case Kind::not_moved: return "not_moved";
    case Kind::reached_end: return "reached_end";
    case Kind::stop: return "stop";
    case Kind::unchecked: return "unchecked";
  }
  return "?";
}

GridShift clear(int moved) { return GridShift{.kind = GridShift::Kind::clear, .shift = moved, .mismatch = 0}; }

GridShift alike(int best, std::vector<int> candidates) {
  return GridShift{.kind = GridShift::Kind::ambiguous, .shift = best, .candidates = std::move(candidates)};
}

TEST(DragCheck, OneDragOnA60PixelPitch) {
  struct Case {
    const char* what;
    long long distance;
    GridShift shift;
    Kind want;
    long long next;
    int row_offset;
    std::string line;  // the log line, or a part of it
  };
  const Case cases[] = {
      {"a row", 60, clear(60), Kind::fine, 60, 0, ""},
      {"a pixel over: left alone", 61, clear(61), Kind::fine, 61, -1, ""},
      {"50: ten short", 50, clear(50), Kind::corrected, 70, 10,
       "[翻页] 网格实际移动 50 像素（应为 60），下次翻页距离 50 → 70 像素"},
      {"70: ten over", 70, clear(70), Kind::corrected, 50, -10,
       "[翻页] 网格实际移动 70 像素（应为 60），下次翻页距离 70 → 50 像素"},
      {"90: half a row over", 90, clear(90), Kind::stop, 90, -30,
       "[停止] 翻页 90 像素后网格移动了 90 像素，应移动一行 60 像素，会跳过或重复读取格子：翻页距离应为约 60 "
       "像素（网格行距 60）"},
      {"140: more than two rows", 140, clear(140), Kind::stop, 140, -80, "翻页距离应为约 60 像素（网格行距 60）"},
      {"two rows", 120, clear(120), Kind::stop, 120, -60, "翻页距离应为约 60 像素（网格行距 60）"},
      {"a game moving half the drag", 60, clear(30), Kind::reached_end, 60, 30, ""},
      {"40 moving 40: too short", 40, clear(40), Kind::stop, 40, 20, "翻页距离应为约 60 像素（网格行距 60）"},
      {"nothing moved", 60, clear(0), Kind::not_moved, 60, 0, ""},
      {"moved down", 60, clear(-30), Kind::stop, 60, 90, "翻页距离应为约 60 像素（网格行距 60）"},
      {"another screen", 60, GridShift{.kind = GridShift::Kind::mismatch}, Kind::stop, 60, 0,
       "[停止] 翻页后网格区域的画面与翻页前对不上"},
      {"a blank grid", 60, GridShift{}, Kind::unchecked, 60, 0, "[翻页] 无法从画面判断网格移动了多少"},
      {"rows alike, a row", 60, alike(0, {-60, 0, 60, 120}), Kind::fine, 60, 0, ""},
      {"rows alike, 70", 70, alike(10, {10, 70, 130}), Kind::corrected, 50, -10, "下次翻页距离 70 → 50 像素"},
      {"rows alike, 140", 140, alike(20, {20, 80, 140}), Kind::stop, 140, 0,
       "[停止] 翻页 140 像素后网格没有正好移动一行（各行外观相同，无法确定移动了多少），会跳过或重复读取格子："
       "翻页距离应为约 60 像素（网格行距 60）"},
      {"rows alike, two rows", 120, alike(60, {0, 60, 120, 180}), Kind::stop, 120, 0, "翻页距离应为约 60 像素"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DragCheck check(60, 54);
    const DragVerdict v = check.after_drag(c.distance, c.shift);
    EXPECT_STREQ(name_of(v.kind), name_of(c.want));
    EXPECT_EQ(v.next_distance, c.next);
    EXPECT_EQ(v.row_offset, c.row_offset);
    if (c.line.empty()) {
      EXPECT_EQ(v.log_line, "");
    } else {
      EXPECT_NE(v.log_line.find(c.line), std::string::npos) << v.log_line;
    }
  }
}

// A game's grid: it moves by `ratio` pixels per pixel dragged, less a dead
// zone, and not past its end; rows `pitch` apart.
struct Game {
  double pitch = 60;
  double ratio = 1;
  double dead = 0;
  double end = 1e9;  // the largest scroll
  double scroll = 0;
  // Moves by a drag; the shift as whole pixels, as a capture shows it.
  int drag(long long distance) {
    const double before = scroll;
    scroll = std::min(end, scroll + std::max(0.0, distance - dead) * ratio);
    return static_cast<int>(std::lround(scroll) - std::lround(before));
  }
};

struct Walk {
  std::vector<std::string> lines;
  std::optional<std::string> stopped;
  int rows_visited = 0;  // after the first five, each exactly once
  bool ended = false;
};

// Rows 1-5 read in place, then drag after drag with the next distance the
// check gives, the next row read at the fifth row's place plus the verdict's
// offset. Every row read must be the next one, its centre within the check's
// tolerance of the place visited. `pitch` is what the check is given: the
// pitch measured from the picture (measure_row_pitch), to a tenth of a pixel.
Walk run(Game game, long long setting, double pitch, int drags) {
  Walk r;
  DragCheck check(pitch, static_cast<int>(game.pitch * 0.9));
  int offset = 0;
  const double fifth = 4 * game.pitch;  // the fifth row's centre, in content pixels at scroll 0
  for (int k = 0; k < drags; ++k) {
    const long long distance = check.next_distance(setting);
    const DragVerdict v = check.after_drag(distance, clear(game.drag(distance)));
    if (v.kind != Kind::stop && !v.log_line.empty()) r.lines.push_back(v.log_line);
    if (v.kind == Kind::stop) {
      r.stopped = v.log_line;
      return r;
    }
    if (v.kind == Kind::not_moved) {
      r.ended = true;
      return r;
    }
    offset = v.row_offset;
    const double visited = game.scroll + fifth + offset;  // content position under the visited place
    const double row = visited / game.pitch;
    const int expected_row = 5 + k;  // rows counted from 0: the sixth row after the first drag
    EXPECT_EQ(std::lround(row), expected_row) << "drag " << k + 1;
    EXPECT_LE(std::fabs(visited - expected_row * game.pitch), check.tolerance()) << "drag " << k + 1;
    ++r.rows_visited;
    if (v.kind == Kind::reached_end) {
      // The rows below are read where they stand; the next drag moves nothing.
      const DragVerdict after = check.after_drag(check.next_distance(setting), clear(game.drag(distance)));
      EXPECT_STREQ(name_of(after.kind), "not_moved");
      r.ended = true;
      return r;
    }
  }
  return r;
}

TEST(DragCheck, EveryRowComesToTheVisitedPlaceOnceOrTheScanStops) {
  struct Case {
    const char* what;
    Game game;
    long long setting;
    double pitch;  // as measured
    bool stops;
    int corrections;  // log lines of corrected drags
  };
  const Case cases[] = {
      {"the pitch", {}, 60, 60, false, 0},
      {"50 on 60", {}, 50, 60, false, 2},
      {"70 on 60", {}, 70, 60, false, 2},
      {"90 on 60", {}, 90, 60, true, 0},
      {"140 on 60", {}, 140, 60, true, 0},
      {"140 on a 1440p grid of 120", {.pitch = 120}, 140, 120, false, 2},
      {"a game that moves 0.6 of the drag, set right", {.ratio = 0.6}, 100, 60, false, 0},
      {"a game that moves 0.6 of the drag, set to 90", {.ratio = 0.6}, 90, 60, false, 2},
      {"a dead zone of 8 pixels", {.dead = 8}, 60, 60, false, -1},
      {"a pitch of 89.6", {.pitch = 89.6}, 90, 89.6, false, -1},
      {"a pitch of 89.6 measured as 89.54", {.pitch = 89.6}, 90, 89.54, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Walk r = run(c.game, c.setting, c.pitch, 40);
    EXPECT_EQ(r.stopped.has_value(), c.stops) << r.stopped.value_or("");
    if (c.stops) {
      EXPECT_EQ(r.rows_visited, 0);
      EXPECT_NE(r.stopped->find("翻页距离应为约 60 像素（网格行距 60）"), std::string::npos) << *r.stopped;
    } else {
      EXPECT_EQ(r.rows_visited, 40);
    }
    if (c.corrections >= 0) {
      EXPECT_EQ(static_cast<int>(r.lines.size()), c.corrections);
    }
  }
}

TEST(DragCheck, TheEndOfTheGridIsToldFromADragThatShouldHaveMovedARow) {
  // Ten drags' worth of rows and a bit: the eleventh drag moves 25 pixels.
  const Walk r = run(Game{.end = 10 * 60 + 25}, 60, 60, 40);
  EXPECT_FALSE(r.stopped) << r.stopped.value_or("");
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.rows_visited, 11);
  // An end at a whole row: the drag after the last row moves nothing.
  const Walk whole = run(Game{.end = 10 * 60}, 60, 60, 40);
  EXPECT_TRUE(whole.ended);
  EXPECT_EQ(whole.rows_visited, 10);
}

TEST(DragCheck, RowsAlikeAreResolvedByTheRatioTheLastDragShowed) {
  // A game that moves half the drag: learnt from a clear drag, it tells
  // which of the whole-row fits a later drag made.
  DragCheck check(60, 54);
  EXPECT_STREQ(name_of(check.after_drag(120, clear(60)).kind), "fine");
  const DragVerdict v = check.after_drag(120, alike(0, {0, 60, 120}));
  EXPECT_STREQ(name_of(v.kind), "fine");
  EXPECT_EQ(v.next_distance, 120);
  // Without what it learnt, 120 would be taken for two rows.
  EXPECT_STREQ(name_of(DragCheck(60, 54).after_drag(120, alike(0, {0, 60, 120})).kind), "stop");
}

}  // namespace
}  // namespace veltrane
