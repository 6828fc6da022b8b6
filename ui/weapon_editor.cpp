#include "ui/weapon_editor.hpp"

#include <algorithm>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include "style/style.hpp"
#include "ui/measures.hpp"
#include "util/contain_failure.hpp"
#include "util/files.hpp"
#include "util/text.hpp"

namespace veltrane::ui {

namespace {

QString trimmed_lower(const QString& text) {
  return QString::fromStdString(trim_utf8(text.toStdString())).toLower();
}

struct Column {
  const char* header;
  int header_chars;
  int entry_chars;
};
constexpr std::array<Column, 6> kColumns{{{"武器名称", 20, 18},
                                          {"星级", 10, 8},
                                          {"毕业词条1", 18, 16},
                                          {"毕业词条2", 18, 16},
                                          {"毕业词条3", 18, 16},
                                          {"管理操作", 10, 0}}};
constexpr int kHeaderMargin = 2;  // left and right of each header label
constexpr int kEntryMargin = 5;   // left and right of each entry
constexpr int kDeleteMargin = 10; // left and right of the delete button

QString field_text(const std::optional<std::string>& field) {
  return field ? QString::fromStdString(*field) : QString();
}

}  // namespace

bool name_matches(const QString& name, const QString& query) {
  const QString q = trimmed_lower(query);
  return q.isEmpty() || trimmed_lower(name).contains(q);
}

WeaponEditor::WeaponEditor(QWidget* owner, const WeaponTable& table, WriteTable write_table,
                           TableSaved table_saved, MessageBoxes& boxes, std::optional<IncompleteLoad> incomplete)
    : QWidget(owner, Qt::Window | Qt::WindowStaysOnTopHint),
      write_table_(std::move(write_table)),
      table_saved_(std::move(table_saved)),
      boxes_(boxes),
      incomplete_(std::move(incomplete)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("武器数据编辑器"));
  setMinimumSize(1150, 500);
  resize(std::max(900, minimumWidth()), std::max(650, minimumHeight()));

  measure_columns();
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  if (incomplete_) outer->addWidget(build_incomplete_line(table.size()));
  outer->addWidget(build_search_bar());
  outer->addLayout(build_table_area(), 1);
  outer->addWidget(build_footer());

  for (const WeaponRecord& record : table) add_row_ui(&record);
}

QLabel* WeaponEditor::build_incomplete_line(std::size_t rows_read) {
  incomplete_line_ = new QLabel(QString::fromStdString(
      "⚠ 武器表 " + incomplete_->file_label + " 未能完整读取：" + incomplete_->problem + "\n这里只有读到的 " +
      std::to_string(rows_read) + " 行，文件中其余的内容不在这里；保存会用这里的行替换整个文件（保存前会询问，原文件会备份到 " +
      kBackupFolder + " 文件夹）。"));
  incomplete_line_->setFont(style::yahei(10, true));
  incomplete_line_->setWordWrap(true);
  incomplete_line_->setTextFormat(Qt::PlainText);
  incomplete_line_->setContentsMargins(10, 8, 10, 0);
  set_colours(incomplete_line_, QStringLiteral("#d32f2f"));
  return incomplete_line_;
}

QWidget* WeaponEditor::build_search_bar() {
  auto* bar = new QWidget;
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(10, 5 + 10, 10, 5 + 10);
  row->setSpacing(0);
  auto* label = new QLabel(QStringLiteral("搜索武器:"));
  label->setFont(style::yahei(10, true));
  row->addWidget(label);
  row->addSpacing(5);
  search_ = new QLineEdit;
  search_->setFont(style::yahei(10));
  set_width_chars(search_, 30);
  row->addWidget(search_);
  row->addSpacing(5);
  auto* fuzzy = new QLabel(QStringLiteral("(支持模糊匹配)"));
  fuzzy->setFont(style::yahei(8));
  set_colours(fuzzy, QStringLiteral("#999999"));
  row->addWidget(fuzzy);
  row->addSpacing(5);
  row->addStretch(1);
  connect(search_, &QLineEdit::textChanged, this, contained("do_search", [this] { do_search(); }));
  return bar;
}

void WeaponEditor::measure_columns() {
  // Each column is as wide as the wider of its header label and its entry,
  // both with their margins.
  const QFont header_font = style::yahei(10, true);
  QLineEdit probe;
  probe.setFont(style::yahei(10));
  QPushButton delete_probe(QStringLiteral("删除"));
  for (std::size_t c = 0; c < kColumns.size(); ++c) {
    const int header_w = kColumns[c].header_chars * char_width(header_font) + 2 * kHeaderMargin;
    int cell_w = 0;
    if (kColumns[c].entry_chars > 0) {
      set_width_chars(&probe, kColumns[c].entry_chars);
      cell_w = probe.width() + 2 * kEntryMargin;
    } else {
      cell_w = delete_probe.sizeHint().width() + 2 * kDeleteMargin;
    }
    column_widths_[c] = std::max(header_w, cell_w);
  }
}

QLayout* WeaponEditor::build_table_area() {
  auto* box = new QVBoxLayout;
  box->setContentsMargins(10, 5, 10, 5);
  area_ = new QScrollArea;
  area_->setFrameShape(QFrame::NoFrame);
  area_->setFocusPolicy(Qt::NoFocus);
  area_->setWidgetResizable(true);
  area_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  table_ = new QWidget;
  rows_layout_ = new QVBoxLayout(table_);
  rows_layout_->setContentsMargins(0, 0, 0, 0);
  rows_layout_->setSpacing(0);

  auto* header = new QWidget;
  auto* header_row = new QHBoxLayout(header);
  header_row->setContentsMargins(0, 0, 0, 0);
  header_row->setSpacing(0);
  const QFont header_font = style::yahei(10, true);
  for (std::size_t c = 0; c < kColumns.size(); ++c) {
    auto* label = new QLabel(QString::fromUtf8(kColumns[c].header));
    label->setFont(header_font);
    label->setFixedWidth(column_widths_[c] - 2 * kHeaderMargin);
    label->setContentsMargins(0, 5, 0, 5);
    header_row->addSpacing(kHeaderMargin);
    header_row->addWidget(label);
    header_row->addSpacing(kHeaderMargin);
  }
  header_row->addStretch(1);
  rows_layout_->addWidget(header);
  rows_layout_->addStretch(1);  // the rows go above it
  area_->setWidget(table_);
  box->addWidget(area_);

  // The wheel scrolls the table wherever over the table area it turns, and
  // not at all over the scroll bar beside it.
  watch_wheel(area_->viewport());
  area_->verticalScrollBar()->installEventFilter(this);
  return box;
}

QWidget* WeaponEditor::build_footer() {
  footer_ = new QWidget;
  auto* row = new QHBoxLayout(footer_);
  row->setContentsMargins(30, 15, 30, 15);
  row->setSpacing(0);
  add_btn_ = new QPushButton(QStringLiteral("+ 新增一行"));
  set_colours(add_btn_, QStringLiteral("black"), QStringLiteral("#f0f0f0"));
  set_width_chars(add_btn_, 15);
  save_btn_ = new QPushButton(QStringLiteral("💾 保存所有修改"));
  save_btn_->setFont(style::yahei(10, true));
  set_colours(save_btn_, QStringLiteral("white"), QString::fromLatin1(style::kGreen));
  set_width_chars(save_btn_, 20);
  row->addWidget(add_btn_);
  row->addStretch(1);
  row->addWidget(save_btn_);
  connect(add_btn_, &QPushButton::clicked, this, contained("add_row_ui", [this] { add_row_ui(); }));
  connect(save_btn_, &QPushButton::clicked, this, contained("save_all", [this] { save_all(); }));
  return footer_;
}

void WeaponEditor::add_row_ui(const WeaponRecord* record) {
  Row row;
  row.widget = new QWidget(table_);
  auto* line = new QHBoxLayout(row.widget);
  line->setContentsMargins(0, 2, 0, 2);
  line->setSpacing(0);
  const QFont entry_font = style::yahei(10);
  for (std::size_t c = 0; c < row.entries.size(); ++c) {
    auto* entry = new QLineEdit;
    entry->setFont(entry_font);
    entry->setFixedWidth(column_widths_[c] - 2 * kEntryMargin);
    line->addSpacing(kEntryMargin);
    line->addWidget(entry);
    line->addSpacing(kEntryMargin);
    row.entries[c] = entry;
  }
  if (record) {
    row.entries[0]->setText(field_text(record->name));
    row.entries[1]->setText(field_text(record->stars));
    row.entries[2]->setText(field_text(record->attr1));
    row.entries[3]->setText(field_text(record->attr2));
    row.entries[4]->setText(field_text(record->attr3));
  }
  row.delete_button = new QPushButton(QStringLiteral("删除"));
  set_colours(row.delete_button, QStringLiteral("white"), QStringLiteral("#d32f2f"));
  line->addSpacing(kDeleteMargin);
  line->addWidget(row.delete_button);
  line->addSpacing(kDeleteMargin);
  line->addStretch(1);
  QWidget* widget = row.widget;
  connect(row.delete_button, &QPushButton::clicked, this,
          contained("remove_row", [this, widget] { remove_row(widget); }));
  // Below every earlier row, above the closing stretch.
  rows_layout_->insertWidget(rows_layout_->count() - 1, row.widget);
  row.widget->show();
  watch_wheel(row.widget);
  table_rows_.push_back(row);
}

void WeaponEditor::remove_row(QWidget* row_widget) {
  const auto it = std::find_if(table_rows_.begin(), table_rows_.end(),
                               [row_widget](const Row& row) { return row.widget == row_widget; });
  if (it == table_rows_.end()) return;
  table_rows_.erase(it);
  rows_layout_->removeWidget(row_widget);
  row_widget->hide();
  row_widget->deleteLater();
}

void WeaponEditor::do_search() {
  const QString query = search_->text();
  for (const Row& row : table_rows_) row.widget->setVisible(name_matches(row.entries[0]->text(), query));
}

std::vector<WeaponRow> WeaponEditor::collect_rows() const {
  std::vector<WeaponRow> rows;
  rows.reserve(table_rows_.size());
  for (const Row& row : table_rows_) {
    rows.push_back(WeaponRow{row.entries[0]->text().toStdString(), row.entries[1]->text().toStdString(),
                             row.entries[2]->text().toStdString(), row.entries[3]->text().toStdString(),
                             row.entries[4]->text().toStdString()});
  }
  return rows;
}

bool WeaponEditor::may_replace_file(const std::vector<WeaponRow>& rows) {
  if (!incomplete_) return true;
  std::optional<std::size_t> in_file;
  if (incomplete_->count_file_rows) in_file = incomplete_->count_file_rows();
  const std::string file_rows =
      in_file ? "文件中现有 " + std::to_string(*in_file) + " 行武器" : std::string("文件中的行数无法统计（文件读不出来）");
  const std::size_t kept = weapon_records_from_rows(rows).size();
  return boxes_.ask("确认覆盖武器表",
                    "武器表 " + incomplete_->file_label + " 在启动时未能完整读取：" + incomplete_->problem + "\n\n" +
                        file_rows + "，编辑器中有 " + std::to_string(kept) + " 行将被保存。\n" +
                        "保存会用编辑器中的行替换整个文件，原文件会备份到 " + kBackupFolder + " 文件夹。\n\n确定要保存吗？");
}

void WeaponEditor::save_all() {
  WeaponWriteOutcome outcome;
  const std::vector<WeaponRow> rows = collect_rows();
  if (!may_replace_file(rows)) return;
  try {
    outcome = write_table_(rows);
  } catch (const std::exception& failure) {
    outcome.ok = false;
    outcome.error = failure.what();
  }
  if (!outcome.ok) {
    boxes_.show(BoxKind::error, "保存失败", outcome.error);
    return;
  }
  table_saved_(std::move(outcome.written));
  boxes_.show(BoxKind::information, "成功", "数据已保存！");
  close();
}

void WeaponEditor::watch_wheel(QWidget* widget) {
  widget->installEventFilter(this);
  for (QWidget* child : widget->findChildren<QWidget*>()) child->installEventFilter(this);
}

bool WeaponEditor::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel) {
    if (watched == area_->verticalScrollBar()) return true;
    const auto* wheel = static_cast<QWheelEvent*>(event);
    // One unit is a tenth of the visible height; a notch away from the user
    // (positive delta) scrolls up towards the first rows.
    const int units = -(wheel->angleDelta().y() / 120);
    QScrollBar* bar = area_->verticalScrollBar();
    bar->setValue(bar->value() + units * (area_->viewport()->height() / 10));
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace veltrane::ui
