// The Qt message boxes: every warning and error box offers the diagnostic
// bundle, its own boxes and information boxes do not.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include "ui/diagnostic_bundle.hpp"
#include "ui/qt_message_boxes.hpp"

namespace veltrane::ui {
namespace {

// Answers each modal box as it appears: notes its title and whether it
// offers the bundle, then presses the bundle's button where `press_bundle`
// says so, else its first other button.
struct BoxAnswerer {
  std::vector<std::pair<std::string, bool>> seen;
  std::function<bool(const std::string&)> press_bundle;
  QTimer timer;
  BoxAnswerer() {
    QObject::connect(&timer, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || box->property("answered").toBool()) return;
      box->setProperty("answered", true);
      const std::string title = box->windowTitle().toStdString();
      QAbstractButton* bundle = nullptr;
      QAbstractButton* other = nullptr;
      for (QAbstractButton* b : box->buttons()) {
        if (b->text() == QString::fromUtf8(kBundleButtonText)) {
          bundle = b;
        } else if (!other) {
          other = b;
        }
      }
      seen.emplace_back(title, bundle != nullptr);
      (bundle && press_bundle(title) ? bundle : other)->click();
    });
    timer.start(10);
  }
};

TEST(QtMessageBoxes, WarningAndErrorBoxesOfferTheBundleButNotItsOwnBoxes) {
  QtMessageBoxes boxes;
  BoxAnswerer answerer;
  answerer.press_bundle = [](const std::string& title) { return title == "出错了"; };
  int made = 0;
  boxes.show(BoxKind::warning, "无人提供", "no bundle offered yet");
  boxes.offer_bundle([&] {
    ++made;
    boxes.show(BoxKind::error, "诊断包生成失败", "the bundle's own failure box");
  });
  boxes.show(BoxKind::information, "提示", "an information box");
  boxes.show(BoxKind::error, "出错了", "a failure");
  boxes.show(BoxKind::warning, "警告", "a warning, answered with 确定");
  EXPECT_EQ(made, 1);
  const std::vector<std::pair<std::string, bool>> expected = {
      {"无人提供", false}, {"提示", false}, {"出错了", true}, {"诊断包生成失败", false}, {"警告", true}};
  EXPECT_EQ(answerer.seen, expected);

  // The main window's own button, through the same guard.
  boxes.make_offered_bundle();
  EXPECT_EQ(made, 2);
  EXPECT_EQ(answerer.seen.back(), std::make_pair(std::string("诊断包生成失败"), false));
}

}  // namespace
}  // namespace veltrane::ui
