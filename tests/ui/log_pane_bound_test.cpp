// The log pane keeps its latest kLogPaneLines lines, in their order and
// colours, however long the scan; the locked list is not cut.
#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextEdit>
#include <QWidget>

#include "ui/log_panes.hpp"

namespace veltrane::ui {
namespace {

std::string colour_of(const QTextBlock& block) {
  return block.begin().fragment().charFormat().foreground().color().name(QColor::HexRgb).toUpper().toStdString();
}

TEST(LogPaneBound, KeepsTheLatestLinesInTheirOrderAndColours) {
  QWidget window;
  auto* panes = new LogPanes(&window);
  auto sink = panes->sink();
  const int written = kLogPaneLines + 700;
  for (int i = 1; i <= written; ++i) sink->post_log("line " + std::to_string(i), i % 2 ? LogTag::red : LogTag::blue);

  QTextDocument* document = panes->log_area()->document();
  const QStringList lines = panes->log_area()->toPlainText().split('\n');
  ASSERT_EQ(lines.size(), kLogPaneLines + 1);  // and the empty one after the last line break
  EXPECT_EQ(lines.front().toStdString(), "line " + std::to_string(written - kLogPaneLines + 1));
  EXPECT_EQ(lines[kLogPaneLines - 1].toStdString(), "line " + std::to_string(written));
  EXPECT_TRUE(lines.back().isEmpty());
  for (int i = 1; i < kLogPaneLines; ++i) {
    ASSERT_EQ(lines[i].mid(5).toInt(), lines[i - 1].mid(5).toInt() + 1) << i;
  }
  // Odd lines red, even lines blue, also at the cut.
  EXPECT_EQ(colour_of(document->firstBlock()), (written - kLogPaneLines + 1) % 2 ? "#B71C1C" : "#0000FF");
  EXPECT_EQ(colour_of(document->lastBlock().previous()), written % 2 ? "#B71C1C" : "#0000FF");

  // Emptying at a scan's start and writing again works as before.
  panes->clear();
  sink->post_log("again", LogTag::green);
  EXPECT_EQ(panes->log_area()->toPlainText().toStdString(), "again\n");

  // The locked list keeps every entry.
  for (int i = 0; i < kLogPaneLines + 10; ++i) sink->add_to_lock_list({WeaponRecord{.name = "A"}}, "1-1");
  EXPECT_EQ(panes->lock_list_area()->document()->blockCount(), kLogPaneLines + 11);
}

}  // namespace
}  // namespace veltrane::ui
