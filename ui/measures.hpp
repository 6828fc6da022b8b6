#pragma once
// Widget sizes as the windows ask for them: widths in character widths of the
// widget's own font, heights in lines; and the widgets' colours.
#include <QColor>
#include <QFont>
#include <QString>

class QWidget;
class QLineEdit;
class QAbstractButton;
class QLabel;
class QTextEdit;

namespace veltrane::ui {

// Width of one character of `font`: the advance of the digit zero.
int char_width(const QFont& font);

// Fixes the widget's width to `chars` characters of its own font plus the
// frame and padding its style adds around the text.
void set_width_chars(QLineEdit* entry, int chars);
void set_width_chars(QAbstractButton* button, int chars);
void set_width_chars(QLabel* label, int chars);
// Fixes a text pane's width to `chars` characters and its height to `lines`
// lines of its own font, plus its frame.
void set_text_size(QTextEdit* pane, int chars, int lines);
// Fixes a button's height to `lines` lines of its own font plus padding.
void set_height_lines(QAbstractButton* button, int lines);

// Text and background colours through the widget's palette and style sheet.
void set_colours(QWidget* widget, const QString& text, const QString& background = {});

}  // namespace veltrane::ui
