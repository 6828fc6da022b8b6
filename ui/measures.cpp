#include "ui/measures.hpp"

#include <algorithm>

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTextEdit>

namespace veltrane::ui {

int char_width(const QFont& font) { return QFontMetrics(font).horizontalAdvance(QLatin1Char('0')); }

void set_width_chars(QLineEdit* entry, int chars) {
  QStyleOptionFrame option;
  option.initFrom(entry);
  option.lineWidth = entry->hasFrame() ? entry->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, entry) : 0;
  const QMargins text = entry->textMargins();
  const QSize inner(chars * char_width(entry->font()) + text.left() + text.right() + 4,
                    entry->fontMetrics().height());
  entry->setFixedWidth(entry->style()->sizeFromContents(QStyle::CT_LineEdit, &option, inner, entry).width());
}

void set_width_chars(QAbstractButton* button, int chars) {
  QStyleOptionButton option;
  option.initFrom(button);
  const QSize inner(chars * char_width(button->font()), button->fontMetrics().height());
  button->setFixedWidth(
      button->style()->sizeFromContents(QStyle::CT_PushButton, &option, inner, button).width());
}

void set_width_chars(QLabel* label, int chars) {
  label->setFixedWidth(chars * char_width(label->font()) + 2 * label->frameWidth());
}

void set_text_size(QTextEdit* pane, int chars, int lines) {
  const QFontMetrics metrics(pane->font());
  const int frame = 2 * pane->frameWidth();
  const int doc = static_cast<int>(2 * pane->document()->documentMargin());
  // A scroll bar that is always shown stands beside the text, not in it.
  const int bar = pane->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn
                      ? pane->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, pane->verticalScrollBar())
                      : 0;
  pane->setFixedSize(chars * char_width(pane->font()) + frame + doc + bar,
                     lines * metrics.lineSpacing() + frame + doc);
}

void set_height_lines(QAbstractButton* button, int lines) {
  QStyleOptionButton option;
  option.initFrom(button);
  const QSize inner(button->fontMetrics().horizontalAdvance(button->text()),
                    lines * button->fontMetrics().lineSpacing());
  // Never lower than the button's text needs (at some text sizes the style
  // asks a pixel more than a line).
  button->setFixedHeight(std::max(button->style()->sizeFromContents(QStyle::CT_PushButton, &option, inner, button).height(),
                                  button->minimumSizeHint().height()));
}

void set_colours(QWidget* widget, const QString& text, const QString& background) {
  QString sheet = QStringLiteral("color: %1;").arg(text);
  if (!background.isEmpty()) sheet += QStringLiteral(" background-color: %1;").arg(background);
  widget->setStyleSheet(sheet);
}

}  // namespace veltrane::ui
