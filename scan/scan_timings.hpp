#pragma once
// The scan's waits, in seconds, and the counts at which it stops or tells
// the user more.

namespace veltrane {

// kRowWait before each row's capture. After the lock's click, kLockWait. A
// drag presses, waits kDragPressWait, waits kDragMoveWait after each of its
// moves (scan/scan_calibration.hpp), releases, then waits kDragReleaseWait
// (fast mode: at most that).
inline constexpr double kRowWait = 0.01;
inline constexpr double kLockWait = 0.4;
inline constexpr double kDragPressWait = 0.1;
inline constexpr double kDragMoveWait = 0.01;
inline constexpr double kDragReleaseWait = 1.2;

// Fast mode: the wait between two looks at the game, and how long the grid
// must stand unchanged after a drag. How long a panel must stand is learnt
// from the game (scan/frame_pace.hpp).
inline constexpr double kPollWait = 0.005;
inline constexpr double kGridStill = 0.1;
// How far a game's selection may run ahead of its panel and still count as
// drawn with it (a few frames, and a stall of either side). A panel that
// stands as the previous one while the cell shows selected is the identical
// item's only once it has stood this long after the selection showed.
inline constexpr double kSelectionLead = 0.1;
// How long after a click a panel that changed but does not stand still is
// watched (both modes) before the cell counts as not read; at least the speed.
inline constexpr double kStillBound = 2.5;
// Fixed mode's second wait for a panel that stands as before the click is the
// speed, and never less than this (a speed of 0 gives a game no time).
inline constexpr double kSecondWaitFloor = 0.1;

// After this many cells in a row whose panel did not change, the game is
// taken as not answering and the scan ends.
inline constexpr int kUnchangedCellsToStop = 3;

// After this many cells in a row whose panel text stood as before the click
// (not told apart as identical items by the selection), the game is taken as
// not taking the clicks. Identical neighbours are rare enough that a longer
// run is a game showing something else.
inline constexpr int kSameTextCellsToStop = 5;

// From this many gold cells without text in one scan, its end says so.
inline constexpr long long kNoTextCellsToMention = 3;

}  // namespace veltrane
