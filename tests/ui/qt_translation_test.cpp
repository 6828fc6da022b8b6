#include "ui/qt_translation.hpp"

#include <filesystem>
#include <fstream>

#include <QAbstractButton>
#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTranslator>
#include <gtest/gtest.h>

namespace veltrane::ui {
namespace {

namespace fs = std::filesystem;

// The texts of a message box's standard buttons, as the user would see them.
QStringList button_texts() {
  QMessageBox box(QMessageBox::Warning, QStringLiteral("提示"), QStringLiteral("首次运行请完成配置"),
                  QMessageBox::Ok | QMessageBox::Cancel);
  QStringList texts;
  for (QAbstractButton* b : box.buttons()) texts << b->text().remove(QLatin1Char('&'));
  texts.sort();
  return texts;
}

// Each case installs into the one application of the test program; the
// fixture takes the translators out again.
class QtTranslation : public ::testing::Test {
 protected:
  void TearDown() override {
    for (QTranslator* t : qApp->findChildren<QTranslator*>(Qt::FindDirectChildrenOnly)) {
      QCoreApplication::removeTranslator(t);
      delete t;
    }
  }
  QTemporaryDir exe_folder_;
};

TEST_F(QtTranslation, StandardButtonsReadChineseWithQtsOwnFile) {
  ASSERT_TRUE(install_qt_translation(*qApp, fs::path(exe_folder_.path().toStdU16String())));
  EXPECT_EQ(button_texts(), (QStringList{QStringLiteral("取消"), QStringLiteral("确定")}));
}

// The file in "translations" beside the executable (the Windows zip) comes
// first: here Qt's traditional-Chinese file stands there under the name of
// the simplified one, and its "確定" is what the button shows.
TEST_F(QtTranslation, TheFileBesideTheExecutableComesFirst) {
  const fs::path exe(exe_folder_.path().toStdU16String());
  fs::create_directories(exe / "translations");
  const fs::path qt_folder(QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdU16String());
  fs::copy_file(qt_folder / "qtbase_zh_TW.qm", exe / "translations" / kQtTranslationFile);

  const auto places = qt_translation_places(exe);
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[0], exe / "translations" / "qtbase_zh_CN.qm");
  EXPECT_EQ(places[1], qt_folder / "qtbase_zh_CN.qm");

  ASSERT_TRUE(install_qt_translation(*qApp, exe));
  EXPECT_TRUE(button_texts().contains(QStringLiteral("確定"))) << button_texts().join(",").toStdString();
}

// A damaged file beside the executable is passed over for Qt's own.
TEST_F(QtTranslation, AFileThatDoesNotLoadIsPassedOver) {
  const fs::path exe(exe_folder_.path().toStdU16String());
  fs::create_directories(exe / "translations");
  std::ofstream(exe / "translations" / kQtTranslationFile, std::ios::binary) << "not a catalogue";
  ASSERT_TRUE(install_qt_translation(*qApp, exe));
  EXPECT_TRUE(button_texts().contains(QStringLiteral("确定")));
}

}  // namespace
}  // namespace veltrane::ui
