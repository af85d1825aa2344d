/*
 * Runs an editable table over one list of the settings store. Load turns the stored keys into
 * rows, the handlers change rows and mark them modified, and Save writes them back by row position
 * and posts a request to the command worker. The answer returns through the bridge to
 * OnConfigFinished on the GUI thread, which clears the modified mark on success. The table itself
 * holds the edited state, so the texts in its cells must stay convertible back to stored values.
 */
#include "lookout/ui/list_pane_base.h"

#include "lookout/core/monitor_settings.h"
#include "lookout/core/server_info.h"
#include "lookout/ui/gui_bridge.h"
#include "lookout/ui/place_widget.h"
#include "platform/logging/log.h"

#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>

#include <algorithm>

List_Pane_Base::List_Pane_Base(Layout layout, Ui_Services services, Gui_Bridge& bridge,
                               const log4cplus::Logger& logger, QWidget* parent)
    : QWidget(parent), services_(services), layout_(std::move(layout)), bridge_(bridge), logger_(logger) {
  list_ = new QTableWidget(0, static_cast<int>(layout_.headers.size()), this);
  list_->setObjectName(QString::number(layout_.list_id));
  list_->setHorizontalHeaderLabels(layout_.headers);
  for (std::size_t i = 0; i < layout_.widths.size(); ++i) list_->setColumnWidth(static_cast<int>(i), layout_.widths[i]);
  list_->verticalHeader()->hide();
  list_->horizontalHeader()->setHighlightSections(false);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  // Only the check box column counts here; the paths that change a type call SetModified
  // themselves.
  connect(list_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (item->column() == 0) SetModified(true);
  });
  connect(list_, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
    if (column != 1) return;
    toggle_type(row);
    SetModified(true);
  });
  connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    const int row = list_->rowAt(at.y());
    // A click below the last row gives -1 and opens no menu.
    if (row < 0) return;
    // The menu's commands work on the current row, so the clicked row must become current before
    // the menu opens.
    list_->selectRow(row);
    // The menu lives until the end of this statement, and exec returns only after the menu has
    // closed, so it outlasts the chosen command.
    row_menu(row)->exec(list_->viewport()->mapToGlobal(at));
  });

  save_ = new QPushButton("保存设置", this);
  save_->setObjectName(QString::number(layout_.save_id));
  connect(save_, &QPushButton::clicked, this, &List_Pane_Base::Save);
  // Loading comes last because it ends in SetModified, which needs the save button. It calls no
  // virtual method, which matters as the derived pane is not yet constructed.
  Load();
}

// With the prefix "seedhost.authdomain.config." index 2 gives "seedhost.authdomain.config.2", to
// which the callers add ".valid", ".type" or a text key.
std::string List_Pane_Base::entry_prefix(int index) const { return layout_.key_prefix + std::to_string(index); }

void List_Pane_Base::Load() {
  // Rows in the table are discarded first, edited or not; a store without a count leaves the table
  // empty.
  list_->setRowCount(0);
  CMonitorSettings& store = CMonitorSettings::instance();
  const int count = store.get_int(layout_.key_prefix + "count", 0);
  for (int i = 0; i < count; ++i) {
    const std::string prefix = entry_prefix(i);
    const int valid = store.get_int(prefix + ".valid", 0);
    const int type = store.get_int(prefix + ".type", 0);
    std::vector<std::string> stored;
    for (const std::string& key : layout_.text_keys) stored.push_back(store.get_string(prefix + key));
    // Only an entry whose every text is "default" is the default entry; a lone "default" is
    // shown as it is stored.
    const bool is_default = std::all_of(stored.begin(), stored.end(), [](const std::string& s) { return s == "default"; });
    QStringList texts;
    for (const std::string& s : stored) texts << (is_default ? layout_.default_text : QString::fromStdString(s));
    // Any nonzero type reads as allowed, and a later save writes it back as 1.
    AddRow(valid >= 1, type != 0, texts);
  }
  SetModified(false);
}

void List_Pane_Base::AddRow(bool valid, bool allowed, const QStringList& texts) {
  // Adding is no edit by itself: the callers say whether it is a change.
  const QSignalBlocker quiet(list_);
  const int row = list_->rowCount();
  list_->insertRow(row);
  auto* box = new QTableWidgetItem();
  box->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  box->setCheckState(valid ? Qt::Checked : Qt::Unchecked);
  list_->setItem(row, 0, box);
  auto text_item = [](const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
  };
  list_->setItem(row, 1, text_item(allowed ? layout_.allowed : layout_.refused));
  // Text i stands in column 2 + i, the same mapping that Save uses to read it back.
  for (int i = 0; i < texts.size(); ++i) list_->setItem(row, 2 + i, text_item(texts[i]));
}

void List_Pane_Base::add_typed_row(bool allowed, const QStringList& texts) {
  AddRow(true, allowed, texts);
  SetModified(true);
}

void List_Pane_Base::SetModified(bool modified) {
  modified_ = modified;
  save_->setEnabled(modified);
}

void List_Pane_Base::Save() {
  // A refused save leaves the rows and the modified mark as they are, so the operator can try
  // again once the service runs.
  if (server_info().service_running.load() == 0) {
    services_.prompts.information(this, "提示", layout_.not_running);
    return;
  }
  CMonitorSettings& store = CMonitorSettings::instance();
  const int count = list_->rowCount();
  // The count bounds what Load reads. After a list shrinks from 5 rows to 3, entries 3 and 4 are
  // not cleared here but are no longer loaded.
  store.set_int(layout_.key_prefix + "count", count);
  for (int row = 0; row < count; ++row) {
    const std::string prefix = entry_prefix(row);
    store.set_int(prefix + ".valid", list_->item(row, 0)->checkState() == Qt::Checked ? 1 : 0);
    // The type is recognised by its displayed text, so a type cell may hold only one of the two
    // texts of the layout.
    store.set_int(prefix + ".type", list_->item(row, 1)->text() == layout_.allowed ? 1 : 0);
    for (std::size_t i = 0; i < layout_.text_keys.size(); ++i) {
      const QString text = list_->item(row, 2 + static_cast<int>(i))->text();
      // This reverses the display mapping of Load: the translated text of the default entry goes
      // back to the word "default".
      store.set_string(prefix + layout_.text_keys[i], text == layout_.default_text ? "default" : text.toStdString());
    }
  }
  // The worker reads the list from the store's table, so the publish service gets it either
  // way; but rows that did not reach the file are lost at the next start, so they stay unsaved.
  const bool stored = store.save();
  if (!stored) KX_LOG_ERROR(logger_, "cannot save the settings store: the list stays unsaved");
  auto request = std::make_unique<Request>(layout_.request, 0);
  // The completion is attached before posting, because the worker may serve the request at once.
  // When the file was not written, 1 replaces the worker's result, so OnConfigFinished reports a
  // failure even if the worker succeeded.
  request->completion.add([done = bridge_.completion<List_Pane_Base>(this, &List_Pane_Base::OnConfigFinished),
                           stored](int result) { done(stored ? result : 1); });
  services_.requests.post(std::move(request));
}

void List_Pane_Base::OnConfigFinished(int result) {
  if (!layout_.finished_log.empty()) KX_LOG_INFO(logger_, layout_.finished_log << result);
  // On a failure the modified mark stays set, which keeps the save button enabled for another
  // attempt.
  if (result != 0) {
    services_.prompts.information(this, "提示", "保存配置失败，请检查QUMA服务器是否正常运行！");
  } else {
    SetModified(false);
  }
}

void List_Pane_Base::OnPaneLeave() {
  if (modified_ && services_.prompts.yes_no(this, "提示", "你已经修改了配置，需要保存配置吗？")) Save();
}

std::unique_ptr<QMenu> List_Pane_Base::row_menu(int row) {
  auto menu = std::make_unique<QMenu>(this);
  const QString type = list_->item(row, 1)->text();
  // The menu entry names the type the row would change to, not the one it has.
  const QString other = type == layout_.allowed ? layout_.refused : layout_.allowed;
  QAction* toggle = menu->addAction(QString("更改为“%1”").arg(other));
  toggle->setObjectName(QString::number(layout_.toggle_command));
  connect(toggle, &QAction::triggered, this, &List_Pane_Base::OnToggleType);
  QAction* remove = menu->addAction("删除");
  remove->setObjectName(QString::number(k_delete_command));
  remove->setEnabled(row != 0);
  connect(remove, &QAction::triggered, this, &List_Pane_Base::OnDelete);
  return menu;
}

void List_Pane_Base::toggle_type(int row) {
  QTableWidgetItem* type = list_->item(row, 1);
  // There is no item when no row is current, because the row is then -1.
  if (type == nullptr) return;
  if (type->text() == layout_.allowed) {
    type->setText(layout_.refused);
  } else if (type->text() == layout_.refused) {
    type->setText(layout_.allowed);
  }
}

void List_Pane_Base::OnToggleType() {
  toggle_type(list_->currentRow());
  SetModified(true);
}

void List_Pane_Base::OnDelete() {
  // The default entry stays: the publish service needs a type for everything outside the list.
  const int row = list_->currentRow();
  // This covers both row 0 and -1, the value when no row is current. The rows below move up and
  // get their new numbers in the keys at the next save.
  if (row < 1) return;
  list_->removeRow(row);
  SetModified(true);
}

void List_Pane_Base::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // The focus goes on to a child widget, whose focus events do not come back to this handler, so
  // it does not call itself again.
  first_input()->setFocus();
  Load();
}

void List_Pane_Base::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A resize event arrives after construction, so the derived pane's override can be called here.
  place_inputs();
  const int right = width();
  const int bottom = height();
  place(list_, -1, layout_.list_top, right + 1, bottom - 60);
  // The strip of 60 pixels below the list holds the button: in a pane of 560 by 400 its edges are
  // 475 and 555 across, 355 and 385 down.
  place(save_, right - 85, bottom - 45, right - 5, bottom - 15);
}
