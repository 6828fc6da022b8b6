#include "ui/qt_message_boxes.hpp"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include "ui/diagnostic_bundle.hpp"
#include "util/contain_failure.hpp"

namespace veltrane::ui {

void QtMessageBoxes::show(BoxKind kind, const std::string& title, const std::string& text) {
  QMessageBox::Icon icon = QMessageBox::Information;
  if (kind == BoxKind::warning) icon = QMessageBox::Warning;
  if (kind == BoxKind::error) icon = QMessageBox::Critical;
  QMessageBox box(icon, QString::fromStdString(title), QString::fromStdString(text), QMessageBox::Ok,
                  owner_.data());
  box.setTextFormat(Qt::PlainText);
  box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  QPushButton* bundle = nullptr;
  if (kind != BoxKind::information && offer_bundle_ && !making_bundle_) {
    bundle = box.addButton(QString::fromUtf8(kBundleButtonText), QMessageBox::ActionRole);
  }
  box.exec();
  if (bundle != nullptr && box.clickedButton() == bundle) make_offered_bundle();
}

void QtMessageBoxes::make_offered_bundle() {
  if (!offer_bundle_ || making_bundle_) return;
  making_bundle_ = true;
  contain_failure("diagnostic bundle", offer_bundle_);
  making_bundle_ = false;
}

bool QtMessageBoxes::ask(const std::string& title, const std::string& text) {
  QMessageBox box(QMessageBox::Question, QString::fromStdString(title), QString::fromStdString(text),
                  QMessageBox::Yes | QMessageBox::No, owner_.data());
  box.setTextFormat(Qt::PlainText);
  box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  box.setDefaultButton(QMessageBox::No);
  box.button(QMessageBox::Yes)->setText(QStringLiteral("是"));
  box.button(QMessageBox::No)->setText(QStringLiteral("否"));
  return box.exec() == QMessageBox::Yes;
}

}  // namespace veltrane::ui
