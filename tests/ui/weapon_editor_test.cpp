#include "ui/weapon_editor.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "tests/support/recording_boxes.hpp"

namespace veltrane::ui {
namespace {

using veltrane::testing::RecordedBox;
using veltrane::testing::RecordingBoxes;

WeaponRecord record(const char* name, const char* stars = "6星", const char* a1 = "攻击", const char* a2 = "",
                    const char* a3 = "") {
  return WeaponRecord{name, stars, a1, a2, a3};
}

class WeaponEditorTest : public ::testing::Test {
 protected:
  // Opens an editor whose save records the rows and answers with `outcome`.
  QPointer<WeaponEditor> open(const WeaponTable& table) {
    QPointer<WeaponEditor> editor = new WeaponEditor(
        &owner, table,
        [this](const std::vector<WeaponRow>& rows) {
          written_rows.push_back(rows);
          return outcome;
        },
        [this](WeaponTable t) { installed.push_back(std::move(t)); }, boxes);
    editor->show();
    return editor;
  }
  static QStringList names(const WeaponEditor& editor, bool visible_only) {
    QStringList out;
    for (const auto& row : editor.table_rows()) {
      if (!visible_only || !row.widget->isHidden()) out << row.entries[0]->text();
    }
    return out;
  }
  static void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  }

  QWidget owner;
  RecordingBoxes boxes;
  WeaponWriteOutcome outcome{true, {}, {}};
  std::vector<std::vector<WeaponRow>> written_rows;
  std::vector<WeaponTable> installed;
};

TEST_F(WeaponEditorTest, OpensAtTheMinimumWidthWithOneRowPerRecord) {
  WeaponTable table{record("长夜"), WeaponRecord{"无星", std::nullopt, "暴击", std::nullopt, std::nullopt}};
  auto editor = open(table);
  EXPECT_EQ(editor->windowTitle(), QStringLiteral("武器数据编辑器"));
  EXPECT_EQ(editor->size(), QSize(1150, 650));
  EXPECT_EQ(editor->minimumSize(), QSize(1150, 500));
  EXPECT_TRUE(editor->windowFlags() & Qt::WindowStaysOnTopHint);
  ASSERT_EQ(editor->table_rows().size(), 2u);
  const auto& second = editor->table_rows()[1];
  EXPECT_EQ(second.entries[0]->text(), QStringLiteral("无星"));
  EXPECT_EQ(second.entries[1]->text(), QString()) << "an absent field gives an empty entry";
  EXPECT_EQ(second.entries[2]->text(), QStringLiteral("暴击"));
  delete editor;
}

TEST(NameMatches, TrimmedLowerCaseContainment) {
  struct Case {
    const char* name;
    const char* query;
    bool shown;
  };
  const Case cases[] = {
      {"Abc", " Abc ", true},       {"Abc", "abc", true},     {"xABCy", "abc", true},
      {"  abc\u3000", "ABC", true}, {"ab c", "abc", false},   {"长夜", "夜", true},
      {"长夜", "长 夜", false},     {"anything", "", true},   {"anything", " \u3000", true},
      {"", "a", false},             {"ÄRGER", "ärg", true},   {"abc", "abcd", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(name_matches(QString::fromUtf8(c.name), QString::fromUtf8(c.query)), c.shown)
        << c.name << " / " << c.query;
  }
}

TEST_F(WeaponEditorTest, SearchHidesAndShowsRowsInPlace) {
  auto editor = open({record("Abc"), record("def"), record("xABCy")});
  editor->search_entry()->setText(QStringLiteral(" Abc "));
  EXPECT_EQ(names(*editor, true), (QStringList{"Abc", "xABCy"}));
  editor->search_entry()->setText(QString());
  EXPECT_EQ(names(*editor, true), (QStringList{"Abc", "def", "xABCy"}));
  settle();
  // A row shown again is back at its former place, between its neighbours.
  const auto& rows = editor->table_rows();
  EXPECT_LT(rows[0].widget->y(), rows[1].widget->y());
  EXPECT_LT(rows[1].widget->y(), rows[2].widget->y());
  delete editor;
}

TEST_F(WeaponEditorTest, ARowAddedDuringASearchStaysShownUntilTheSearchChanges) {
  auto editor = open({record("abc"), record("def")});
  editor->search_entry()->setText(QStringLiteral("abc"));
  QTest::mouseClick(editor->add_button(), Qt::LeftButton);
  ASSERT_EQ(editor->table_rows().size(), 3u);
  EXPECT_FALSE(editor->table_rows()[2].widget->isHidden()) << "adding does not run the filter";
  editor->table_rows()[0].entries[0]->setText(QStringLiteral("zzz"));
  EXPECT_FALSE(editor->table_rows()[0].widget->isHidden()) << "editing a name does not run the filter";
  QTest::keyClick(editor->search_entry(), Qt::Key_D);
  EXPECT_TRUE(editor->table_rows()[2].widget->isHidden());
  EXPECT_TRUE(editor->table_rows()[0].widget->isHidden());
  delete editor;
}

TEST_F(WeaponEditorTest, DeleteLeavesNoGapAndANewRowGoesBelowAllOthers) {
  auto editor = open({record("a"), record("b"), record("c"), record("d")});
  settle();
  const int first_y = editor->table_rows()[0].widget->y();
  const int pitch = editor->table_rows()[1].widget->y() - first_y;
  QTest::mouseClick(editor->table_rows()[0].delete_button, Qt::LeftButton);
  QTest::mouseClick(editor->table_rows()[1].delete_button, Qt::LeftButton);  // "c"
  QTest::mouseClick(editor->add_button(), Qt::LeftButton);
  settle();
  EXPECT_EQ(names(*editor, false), (QStringList{"b", "d", ""}));
  const auto& rows = editor->table_rows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].widget->y(), first_y + static_cast<int>(i) * pitch) << "row " << i;
  }
  delete editor;
}

TEST_F(WeaponEditorTest, SaveHandsOverEveryRowAsTypedInListOrderHiddenOnesIncluded) {
  auto editor = open({record("长夜", "6", " 攻击 "), record("Blue")});
  QTest::mouseClick(editor->add_button(), Qt::LeftButton);
  editor->table_rows()[2].entries[1]->setText(QStringLiteral("5"));
  editor->table_rows()[2].entries[2]->setText(QStringLiteral("暴击"));
  editor->search_entry()->setText(QStringLiteral("blue"));
  ASSERT_TRUE(editor->table_rows()[0].widget->isHidden());
  outcome = {true, {record("长夜", "6星"), record("Blue")}, {}};
  QTest::mouseClick(editor->save_button(), Qt::LeftButton);
  settle();

  ASSERT_EQ(written_rows.size(), 1u);
  const auto& rows = written_rows[0];
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].name, "长夜");
  EXPECT_EQ(rows[0].stars, "6");
  EXPECT_EQ(rows[0].attr1, " 攻击 ") << "the writer trims, the editor hands the texts over as typed";
  EXPECT_EQ(rows[1].name, "Blue");
  EXPECT_EQ(rows[2].name, "");
  EXPECT_EQ(rows[2].stars, "5");

  ASSERT_EQ(installed.size(), 1u);
  EXPECT_EQ(installed[0], outcome.written);
  EXPECT_EQ(boxes.boxes, (std::vector<RecordedBox>{{BoxKind::information, "成功", "数据已保存！"}}));
  EXPECT_TRUE(editor.isNull()) << "a successful save closes the editor";
}

TEST_F(WeaponEditorTest, AFailedSaveKeepsTheWindowAndTheTableInMemory) {
  auto editor = open({record("长夜")});
  outcome = WeaponWriteOutcome{.ok = false, .error = "weapon_data.csv: Permission denied"};
  QTest::mouseClick(editor->save_button(), Qt::LeftButton);
  settle();
  EXPECT_EQ(boxes.boxes,
            (std::vector<RecordedBox>{{BoxKind::error, "保存失败", "weapon_data.csv: Permission denied"}}));
  EXPECT_TRUE(installed.empty());
  ASSERT_FALSE(editor.isNull());
  EXPECT_TRUE(editor->isVisible());
  EXPECT_EQ(names(*editor, false), QStringList{"长夜"});
  // A second attempt is possible and succeeds.
  outcome = {true, {record("长夜")}, {}};
  QTest::mouseClick(editor->save_button(), Qt::LeftButton);
  settle();
  EXPECT_EQ(installed.size(), 1u);
  EXPECT_TRUE(editor.isNull());
}

TEST_F(WeaponEditorTest, TwoEditorsKeepTheirOwnRows) {
  auto one = open({record("a"), record("b")});
  auto two = open({record("a"), record("b")});
  QTest::mouseClick(one->table_rows()[0].delete_button, Qt::LeftButton);
  QTest::mouseClick(two->add_button(), Qt::LeftButton);
  two->table_rows()[2].entries[0]->setText(QStringLiteral("c"));
  one->search_entry()->setText(QStringLiteral("zzz"));
  EXPECT_EQ(names(*one, false), QStringList{"b"});
  EXPECT_EQ(names(*two, true), (QStringList{"a", "b", "c"}));

  QTest::mouseClick(two->save_button(), Qt::LeftButton);
  QTest::mouseClick(one->save_button(), Qt::LeftButton);
  ASSERT_EQ(written_rows.size(), 2u);
  EXPECT_EQ(written_rows[0].size(), 3u);
  ASSERT_EQ(written_rows[1].size(), 1u);
  EXPECT_EQ(written_rows[1][0].name, "b");
}

class WeaponEditorWheelTest : public WeaponEditorTest {
 protected:
  void SetUp() override {
    WeaponTable table;
    for (int i = 0; i < 60; ++i) table.push_back(record(("w" + std::to_string(i)).c_str()));
    editor = open(table);
    settle();
    bar = editor->table_area()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the table must be taller than its area";
    bar->setValue(bar->maximum() / 2);
  }
  void TearDown() override { delete editor; }
  void wheel(QWidget* target, int delta) {
    const QPointF local(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(local, target->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
  }
  QPointer<WeaponEditor> editor;
  QScrollBar* bar = nullptr;
};

TEST_F(WeaponEditorWheelTest, WheelOverTheRowsScrollsByTenthsOfTheVisibleHeight) {
  const int unit = editor->table_area()->viewport()->height() / 10;
  struct Case {
    int delta;
    int units;
  };
  for (const Case c : {Case{120, -1}, Case{-240, 2}, Case{60, 0}, Case{-119, 0}, Case{360, -3}}) {
    const int before = bar->value();
    wheel(editor->table_rows()[10].entries[2], c.delta);
    EXPECT_EQ(bar->value(), before + c.units * unit) << "delta " << c.delta;
  }
}

TEST_F(WeaponEditorWheelTest, WheelOverTheFooterOrTheScrollBarDoesNotScroll) {
  const int before = bar->value();
  wheel(editor->footer(), -240);
  wheel(editor->save_button(), -240);
  wheel(bar, -240);
  wheel(bar, 240);
  EXPECT_EQ(bar->value(), before);
}

TEST_F(WeaponEditorWheelTest, AddingARowDoesNotScroll) {
  bar->setValue(0);
  QTest::mouseClick(editor->add_button(), Qt::LeftButton);
  settle();
  EXPECT_EQ(bar->value(), 0);
  const QWidget* added = editor->table_rows().back().widget;
  EXPECT_GT(added->mapTo(editor->table_area()->viewport(), QPoint(0, 0)).y(),
            editor->table_area()->viewport()->height())
      << "the new row lies below the visible part";
}

}  // namespace
}  // namespace veltrane::ui
