// List_Pane_Base: what the trusted-domain and IP filter panes of the settings page share. Each
// edits one list of the settings store (monitor.dat): rows of a valid check box (column 0), an
// allowed or refused type (column 1) and the entry's texts (the domain, or the two addresses),
// with row 0 the "default" entry that cannot be deleted. "保存设置" writes the rows under the
// list's keys, saves the store and asks the command worker to send the valid entries to the
// publish service; the save button is enabled exactly while the rows differ from what was saved
// or loaded. The rows are reloaded from the store each time the pane is given the focus, which
// the settings page does when it shows the pane, so rows the operator chose not to save are
// dropped then.
#pragma once

#include "lookout/ui/facades.h"
#include "lookout/ui/setting_pane.h"

#include <log4cplus/logger.h>

#include <QStringList>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class Gui_Bridge;
class QMenu;
class QPushButton;
class QTableWidget;

class List_Pane_Base : public QWidget, public CSettingPaneBase {
 public:
  // What tells the two lists apart.
  struct Layout {
    std::string key_prefix;                 // "seedhost.authdomain.config."
    std::vector<std::string> text_keys;     // the key suffix of each text column, from column 2
    QString default_text;                   // what those columns show for the "default" entry
    QString allowed, refused;               // the type texts of column 1
    QStringList headers;                    // every column's title
    std::vector<int> widths;                // and width
    int list_top = 33;                      // the list's top edge, below the inputs
    int list_id = 0, save_id = 0, toggle_command = 0;
    QString not_running;                    // why a save is refused while the service is stopped
    std::uint32_t request = 0;              // the worker request that sends the list
    std::string finished_log;               // INFO line of the request's completion; empty: none
  };

  static constexpr int k_delete_command = 32791;

  // Fills the rows from the store.
  void Load();
  // Stores the rows and posts the request; refused while the daemon service is stopped.
  void Save();
  void SetModified(bool modified);
  bool modified() const { return modified_; }
  // The request's completion, on the GUI thread.
  void OnConfigFinished(int result);
  // Asks whether to save rows that are not saved.
  void OnPaneLeave() override;

  // The row menu of `row`: the type change (the toggle command) and "删除" (greyed on row 0).
  std::unique_ptr<QMenu> row_menu(int row);
  // The menu's commands, on the selected row.
  void OnToggleType();
  void OnDelete();

  QTableWidget* list() const { return list_; }
  QPushButton* save_button() const { return save_; }

 protected:
  List_Pane_Base(Layout layout, Ui_Services services, Gui_Bridge& bridge, const log4cplus::Logger& logger,
                 QWidget* parent);

  // A row at the end: the box checked when `valid`, the type, then the texts.
  void AddRow(bool valid, bool allowed, const QStringList& texts);
  // An entry typed by the operator: a checked row and a change to save.
  void add_typed_row(bool allowed, const QStringList& texts);

  // The input the focus goes to when the pane is given it.
  virtual QWidget* first_input() const = 0;
  // Places the inputs of the band above the list.
  virtual void place_inputs() = 0;

  void focusInEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

  Ui_Services services_;

 private:
  void toggle_type(int row);
  std::string entry_prefix(int index) const;

  const Layout layout_;
  Gui_Bridge& bridge_;
  log4cplus::Logger logger_;
  QTableWidget* list_ = nullptr;
  QPushButton* save_ = nullptr;
  bool modified_ = false;
};
