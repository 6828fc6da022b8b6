#include "ui/correction_dialog.hpp"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "style/style.hpp"
#include "ui/measures.hpp"
#include "util/contain_failure.hpp"
#include "util/text.hpp"

namespace veltrane::ui {

CorrectionDialog::CorrectionDialog(QWidget* owner, AddCorrection add_correction)
    : QWidget(owner, Qt::Window | Qt::WindowStaysOnTopHint), add_correction_(std::move(add_correction)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("错字纠正"));
  resize(300, 180);

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  grid->setAlignment(Qt::AlignTop | Qt::AlignLeft);

  // Outside margins are given by wrapping each cell in a margin of its own.
  auto place = [grid](QWidget* widget, int row, int column, int span, QMargins margins, Qt::Alignment align) {
    auto* cell = new QVBoxLayout;
    cell->setContentsMargins(margins);
    cell->addWidget(widget, 0, align);
    grid->addLayout(cell, row, column, 1, span);
  };

  place(new QLabel(QStringLiteral("错误文字")), 0, 0, 1, QMargins(10, 10, 10, 10), Qt::AlignCenter);
  place(new QLabel(QStringLiteral("正确文字")), 0, 1, 1, QMargins(10, 10, 10, 10), Qt::AlignCenter);

  wrong_ = new QLineEdit;
  right_ = new QLineEdit;
  set_width_chars(wrong_, 15);
  set_width_chars(right_, 15);
  place(wrong_, 1, 0, 1, QMargins(10, 5, 10, 5), {});
  place(right_, 1, 1, 1, QMargins(10, 5, 10, 5), {});

  confirm_btn_ = new QPushButton(QStringLiteral("确认添加"));
  confirm_btn_->setAutoDefault(false);
  set_colours(confirm_btn_, QStringLiteral("white"), QString::fromLatin1(style::kGreen));
  set_width_chars(confirm_btn_, 15);
  place(confirm_btn_, 2, 0, 2, QMargins(0, 20, 0, 20), Qt::AlignHCenter);

  connect(confirm_btn_, &QPushButton::clicked, this, contained("confirm", [this] { confirm(); }));
}

void CorrectionDialog::confirm() {
  const std::string wrong = trim_utf8(wrong_->text().toStdString());
  const std::string right = trim_utf8(right_->text().toStdString());
  if (wrong.empty() || right.empty()) return;
  add_correction_(wrong, right);
  close();
}

}  // namespace veltrane::ui
