#include "ui/correction_dialog.hpp"

#include <stdexcept>

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace veltrane::ui {
namespace {

struct Added {
  std::string wrong, right;
  friend bool operator==(const Added&, const Added&) = default;
};

class CorrectionDialogTest : public ::testing::Test {
 protected:
  QPointer<CorrectionDialog> open(bool fail = false) {
    QPointer<CorrectionDialog> dialog = new CorrectionDialog(&owner, [this, fail](const std::string& w, const std::string& r) {
      if (fail) throw std::runtime_error("Jiucuo.json: permission denied");
      added.push_back({w, r});
    });
    dialog->show();
    return dialog;
  }
  QWidget owner;
  std::vector<Added> added;
};

TEST_F(CorrectionDialogTest, OpensAsASmallOnTopWindowWithEmptyEntries) {
  auto dialog = open();
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("错字纠正"));
  EXPECT_EQ(dialog->size(), QSize(300, 180));
  EXPECT_TRUE(dialog->isWindow());
  EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(dialog->isModal());
  EXPECT_TRUE(dialog->wrong_entry()->text().isEmpty());
  EXPECT_TRUE(dialog->right_entry()->text().isEmpty());
  EXPECT_EQ(dialog->confirm_button()->text(), QStringLiteral("确认添加"));
  delete dialog;
}

TEST_F(CorrectionDialogTest, ConfirmTrimsBothTextsOrDoesNothingWhenOneIsEmpty) {
  struct Case {
    const char* wrong;
    const char* right;
    bool adds;
    Added expected;
  };
  const Case cases[] = {
      {"  暴击率 ", "\t暴击率提升 ", true, {"暴击率", "暴击率提升"}},
      {"\u3000攻击\u3000", "攻击力", true, {"攻击", "攻击力"}},  // ideographic spaces
      {"   ", "攻击力", false, {}},
      {"攻击", "", false, {}},
      {"攻击", " \u3000 ", false, {}},
      {"", "", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wrong + std::string(" -> ") + c.right);
    added.clear();
    auto dialog = open();
    dialog->wrong_entry()->setText(QString::fromUtf8(c.wrong));
    dialog->right_entry()->setText(QString::fromUtf8(c.right));
    QTest::mouseClick(dialog->confirm_button(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (c.adds) {
      EXPECT_EQ(added, std::vector<Added>{c.expected});
      EXPECT_TRUE(dialog.isNull()) << "a successful confirm closes the dialog";
    } else {
      EXPECT_TRUE(added.empty());
      ASSERT_FALSE(dialog.isNull());
      EXPECT_TRUE(dialog->isVisible());
      EXPECT_EQ(dialog->wrong_entry()->text(), QString::fromUtf8(c.wrong)) << "texts are kept as typed";
      delete dialog;
    }
  }
}

TEST_F(CorrectionDialogTest, AFailingAdditionLeavesTheDialogOpenWithItsTexts) {
  auto dialog = open(/*fail=*/true);
  dialog->wrong_entry()->setText(QStringLiteral(" 攻击 "));
  dialog->right_entry()->setText(QStringLiteral("攻击力"));
  QTest::mouseClick(dialog->confirm_button(), Qt::LeftButton);  // must not throw out of the slot
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_FALSE(dialog.isNull());
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->wrong_entry()->text(), QStringLiteral(" 攻击 "));
  EXPECT_EQ(dialog->right_entry()->text(), QStringLiteral("攻击力"));
  delete dialog;
}

TEST_F(CorrectionDialogTest, EnterInAnEntryAddsNothing) {
  auto dialog = open();
  dialog->wrong_entry()->setText(QStringLiteral("攻击"));
  dialog->right_entry()->setText(QStringLiteral("攻击力"));
  for (QLineEdit* entry : {dialog->wrong_entry(), dialog->right_entry()}) {
    QTest::keyClick(entry, Qt::Key_Return);
    QTest::keyClick(entry, Qt::Key_Enter);
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(added.empty());
  ASSERT_FALSE(dialog.isNull());
  delete dialog;
}

TEST_F(CorrectionDialogTest, EachDialogConfirmsItsOwnPair) {
  auto first = open();
  auto second = open();
  first->wrong_entry()->setText(QStringLiteral("a"));
  first->right_entry()->setText(QStringLiteral("b"));
  second->wrong_entry()->setText(QStringLiteral("c"));
  second->right_entry()->setText(QStringLiteral("d"));
  QTest::mouseClick(second->confirm_button(), Qt::LeftButton);
  QTest::mouseClick(first->confirm_button(), Qt::LeftButton);
  EXPECT_EQ(added, (std::vector<Added>{{"c", "d"}, {"a", "b"}}));
}

}  // namespace
}  // namespace veltrane::ui
