#include "ui/own_windows.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

namespace veltrane::ui {
namespace {

ScanReach reach_of(std::vector<ScreenPoint> points) {
  ScanReach reach;
  for (const auto& p : points) reach.clicks.push_back({p, "格子"});
  return reach;
}

TEST(OwnWindows, AWindowOverAClickPointMovesToTheNearestFreePlace) {
  QWidget window;
  window.resize(200, 150);
  window.show();
  window.move(0, 0);  // the frame's corner, wherever the platform draws a frame
  QWidget hidden;  // not shown: not in the way
  hidden.setGeometry(0, 0, 200, 150);

  const ScanReach reach = reach_of({{50, 50}, {300, 20}});
  const KeepClearOutcome outcome = keep_windows_clear(reach);
  EXPECT_TRUE(outcome.moved);
  EXPECT_FALSE(outcome.still_covered.has_value());
  EXPECT_EQ(window.frameGeometry().topLeft(), QPoint(0, 51)) << "below the point: the nearest way out";
  EXPECT_EQ(hidden.geometry().topLeft(), QPoint(0, 0));
  const QRect frame = window.frameGeometry();
  EXPECT_EQ(outcome.uncovered, (std::vector<ScreenRect>{{0, 0, frame.width(), 51}})) << "the band the move laid open";

  // Clear already: nothing moves.
  const KeepClearOutcome again = keep_windows_clear(reach);
  EXPECT_FALSE(again.moved);
  EXPECT_FALSE(again.still_covered.has_value());
}

TEST(OwnWindows, NoFreePlaceLeavesTheWindowAndNamesWhatItCovers) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  std::vector<ScreenPoint> points;
  for (int x = screen.left(); x < screen.right(); x += 100) {
    for (int y = screen.top(); y < screen.bottom(); y += 100) points.push_back({x, y});
  }
  QWidget window;
  window.setGeometry(10, 10, 200, 150);
  window.show();
  const KeepClearOutcome outcome = keep_windows_clear(reach_of(points));
  EXPECT_FALSE(outcome.moved);
  EXPECT_EQ(outcome.still_covered, "格子");
  EXPECT_EQ(window.geometry().topLeft(), QPoint(10, 10));
}

}  // namespace
}  // namespace veltrane::ui
