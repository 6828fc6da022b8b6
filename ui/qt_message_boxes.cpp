#include "ui/qt_message_boxes.hpp"

#include <QMessageBox>

namespace veltrane::ui {

void QtMessageBoxes::show(BoxKind kind, const std::string& title, const std::string& text) {
  QMessageBox::Icon icon = QMessageBox::Information;
  if (kind == BoxKind::warning) icon = QMessageBox::Warning;
  if (kind == BoxKind::error) icon = QMessageBox::Critical;
  QMessageBox box(icon, QString::fromStdString(title), QString::fromStdString(text), QMessageBox::Ok,
                  owner_.data());
  box.setTextFormat(Qt::PlainText);
  box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  box.exec();
}

}  // namespace veltrane::ui
