#pragma once
// The dialog that adds one OCR correction: a wrong text and its right text.
#include <functional>
#include <string>

#include <QWidget>

class QLineEdit;
class QPushButton;

namespace veltrane::ui {

class CorrectionDialog : public QWidget {
  Q_OBJECT
 public:
  // Adds the pair to the corrections and rewrites their file; throws on failure.
  using AddCorrection = std::function<void(const std::string& wrong, const std::string& right)>;

  // A top-level window owned by `owner`, not modal, deleted when closed.
  CorrectionDialog(QWidget* owner, AddCorrection add_correction);

  // Adds the trimmed pair when neither text is empty, then closes; otherwise
  // nothing happens. A failing addition leaves the dialog open with its texts.
  void confirm();

  QLineEdit* wrong_entry() const { return wrong_; }
  QLineEdit* right_entry() const { return right_; }
  QPushButton* confirm_button() const { return confirm_btn_; }

 private:
  AddCorrection add_correction_;
  QLineEdit* wrong_;
  QLineEdit* right_;
  QPushButton* confirm_btn_;
};

}  // namespace veltrane::ui
