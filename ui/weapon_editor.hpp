#pragma once
// The weapon data editor: one window's own rows of the weapon table, searched,
// edited, added, deleted and saved through the table writer.
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "recognition/weapon_table.hpp"
#include "util/message_box.hpp"

class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace veltrane::ui {

class WeaponEditor : public QWidget {
  Q_OBJECT
 public:
  // Writes the rows to the table file (write_weapon_csv bound to its path).
  using WriteTable = std::function<WeaponWriteOutcome(const std::vector<WeaponRow>&)>;
  // Installs the records written as the table in memory.
  using TableSaved = std::function<void(WeaponTable)>;

  // A table file that was not read whole: the editor holds only what was
  // read, so a red line at its top says so and a save asks first.
  struct IncompleteLoad {
    std::string file_label;  // the file, as texts name it
    std::string problem;     // why it was not read whole
    // The rows the file holds now; nothing when they cannot be counted.
    std::function<std::optional<std::size_t>()> count_file_rows;
  };

  struct Row {
    QWidget* widget = nullptr;
    std::array<QLineEdit*, 5> entries{};  // name, stars, attribute 1 to 3
    QPushButton* delete_button = nullptr;
  };

  // A top-level window owned by `owner`, not modal, deleted when closed,
  // holding one row per record of `table`.
  WeaponEditor(QWidget* owner, const WeaponTable& table, WriteTable write_table, TableSaved table_saved,
               MessageBoxes& boxes, std::optional<IncompleteLoad> incomplete = std::nullopt);

  void do_search();
  // Appends a row filled from `record`, or an empty row.
  void add_row_ui(const WeaponRecord* record = nullptr);
  void remove_row(QWidget* row_widget);
  void save_all();

  const std::vector<Row>& table_rows() const { return table_rows_; }
  QLineEdit* search_entry() const { return search_; }
  QPushButton* add_button() const { return add_btn_; }
  QPushButton* save_button() const { return save_btn_; }
  QScrollArea* table_area() const { return area_; }
  QWidget* footer() const { return footer_; }
  // The red line over a table that was not read whole; null otherwise.
  QLabel* incomplete_line() const { return incomplete_line_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The blocks of the window, top to bottom, after the columns are measured.
  void measure_columns();
  QLabel* build_incomplete_line(std::size_t rows_read);
  QWidget* build_search_bar();
  // Whether the user lets the rows replace a file that was not read whole.
  bool may_replace_file(const std::vector<WeaponRow>& rows);
  QLayout* build_table_area();
  QWidget* build_footer();

  std::vector<WeaponRow> collect_rows() const;
  // The filter scrolls the table for wheel events on `widget` and its children.
  void watch_wheel(QWidget* widget);

  WriteTable write_table_;
  TableSaved table_saved_;
  MessageBoxes& boxes_;
  std::optional<IncompleteLoad> incomplete_;
  std::vector<Row> table_rows_;
  std::array<int, 6> column_widths_{};
  QLabel* incomplete_line_ = nullptr;
  QLineEdit* search_ = nullptr;
  QScrollArea* area_ = nullptr;
  QWidget* table_ = nullptr;
  QVBoxLayout* rows_layout_ = nullptr;
  QWidget* footer_ = nullptr;
  QPushButton* add_btn_ = nullptr;
  QPushButton* save_btn_ = nullptr;
};

// The search rule: the trimmed, lower-cased query occurs in the trimmed,
// lower-cased name; an empty query matches every name.
bool name_matches(const QString& name, const QString& query);

}  // namespace veltrane::ui
