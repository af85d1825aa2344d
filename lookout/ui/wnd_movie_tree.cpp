/*
 * Shows the publish folders under one root item, followed by an item for adding another, and
 * drives the explorer from the choice made here. A choice passes through on_current_changed, which
 * drops repeats by comparing with selected_, to ShowItem, which lists the folder or clears the
 * explorer. Adding and removing a folder change both the tree and the publish path list. Seed
 * notifications are posted to the GUI thread, where the folder labels get their new counts.
 */
#include "lookout/ui/wnd_movie_tree.h"

#include "lookout/core/seed_file_manager.h"
#include "lookout/paths/publish_path_manager.h"
#include "lookout/ui/gui_bridge.h"
#include "lookout/ui/movie_manager.h"
#include "lookout/ui/wnd_movie_explorer.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>

namespace {

// Folder items keep their full path here. The root and the add item have none, so an empty path
// marks an item that is no folder.
constexpr int k_path_role = Qt::UserRole;
constexpr const char* k_busy_text = "当前正在发布影片，请稍候再试！";

// Without this a chosen "/m/tv/" would get an empty label, because folder_label() takes what
// follows the last '/'.
std::string without_one_slash(std::string path) {
  if (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

// The folder items are created before the change signal is connected, so filling the tree lists
// nothing. The listener is registered last, when the items a notification relabels exist.
CWndMovieTree::CWndMovieTree(CMovieManager& manager, QWidget* parent)
    : QTreeWidget(parent), manager_(manager), self_(this) {
  setObjectName("movie_tree");
  setColumnCount(1);
  setHeaderHidden(true);
  setIconSize(QSize(16, 16));
  setRootIsDecorated(true);
  setDragEnabled(false);
  setSelectionMode(QAbstractItemView::SingleSelection);

  root_menu_ = make_menu("202", {{k_export_all, "导出所有影片的地址"}, {0, nullptr}, {k_add_directory, "添加影视目录"}});
  node_menu_ = make_menu("218", {{k_export_selected, "导出地址"}, {0, nullptr}, {k_remove_directory, "移除目录"}});

  root_ = new QTreeWidgetItem(this, QStringList{"影视目录"});
  root_->setIcon(0, QIcon("./ico/movie_root.ico"));
  add_ = new QTreeWidgetItem(root_, QStringList{"添加新的影视目录"});
  add_->setIcon(0, QIcon("./ico/add_node.ico"));
  if (CPublishPathManager* paths = manager_.core().paths) {
    for (const PublishPathInfo& info : paths->get_path_infos()) AddDirectoryNode(info.path, false);
  }
  root_->setExpanded(true);

  connect(this, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current, QTreeWidgetItem*) { on_current_changed(current); });
  if (CSeedFileManager* seeds = manager_.seeds()) seeds->add_listener(this);
}

CWndMovieTree::~CWndMovieTree() {
  KX_LOG_DEBUG(class_logger(), "OnDestroy()");
  // Waits for a notification that is calling this tree on another thread.
  if (CSeedFileManager* seeds = manager_.seeds()) seeds->remove_listener(this);
}

// An entry without text becomes a separator; the others carry their command id as object name and
// report it to OnCommand().
QMenu* CWndMovieTree::make_menu(const char* id, std::initializer_list<std::pair<int, const char*>> items) {
  auto* menu = new QMenu(this);
  menu->setObjectName(id);
  for (const auto& [command, text] : items) {
    if (text == nullptr) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(text);
    action->setObjectName(QString::number(command));
    // The init-capture is needed because `command` is a structured binding, which C++17 does not
    // let a lambda capture directly.
    connect(action, &QAction::triggered, this, [this, command = command] { OnCommand(command); });
  }
  return menu;
}

// "/m/tv" gives "tv". A path without '/' and the single "/" are returned whole, as cutting would
// leave the latter empty.
QString CWndMovieTree::folder_label(const std::string& path) {
  const std::string::size_type cut = path.rfind('/');
  if (cut == std::string::npos || path.size() == 1) return QString::fromStdString(path);
  return QString::fromStdString(path.substr(cut + 1));
}

std::string CWndMovieTree::item_path(const QTreeWidgetItem* item) {
  return item == nullptr ? std::string() : item->data(0, k_path_role).toString().toStdString();
}

// Compares whole path strings, so `path` must be written as it was when the node was added; null
// when there is no such folder.
QTreeWidgetItem* CWndMovieTree::node(const std::string& path) const {
  for (int i = 0; i < root_->childCount(); ++i) {
    QTreeWidgetItem* child = root_->child(i);
    if (child != add_ && item_path(child) == path) return child;
  }
  return nullptr;
}

void CWndMovieTree::SelectRoot() {
  setCurrentItem(root_);
  // Needed when the root is already the current item: Qt then sends no change signal and selected_
  // would keep its old value.
  selected_ = root_;
}

QTreeWidgetItem* CWndMovieTree::AddDirectoryNode(const std::string& path, bool select) {
  auto* item = new QTreeWidgetItem(QStringList{folder_label(path)});
  item->setIcon(0, QIcon("./ico/movie_path.ico"));
  // The path is stored apart from the label, which Relabel() later replaces with text such as "tv
  // (3/10)".
  item->setData(0, k_path_role, QString::fromStdString(path));
  // Folders stay above the add item, in the order they were added.
  root_->insertChild(root_->indexOfChild(add_), item);
  root_->setExpanded(true);
  if (select) {
    // Set before the current item changes, so that on_current_changed() sees a known choice and
    // returns. The folder is then listed once, by the ShowItem() below.
    selected_ = item;
    setCurrentItem(item);
    ShowItem(item);
  }
  return item;
}

void CWndMovieTree::ShowItem(QTreeWidgetItem* item) {
  if (explorer_ == nullptr || item == nullptr) return;
  const std::string path = item_path(item);
  // For items that are no folder the explorer is emptied, which also widens its commands to all
  // publish folders.
  if (item == root_ || item == add_ || path.empty()) {
    explorer_->ClearView();
    return;
  }
  explorer_->ExplorePathFromTree(path);
}

// Both Qt's signal and direct calls arrive here; the comparison with selected_ keeps one choice
// from being listed twice.
void CWndMovieTree::on_current_changed(QTreeWidgetItem* current) {
  if (current == nullptr || current == selected_) return;
  selected_ = current;
  ShowItem(current);
}

void CWndMovieTree::OnCommand(int command) {
  switch (command) {
    case k_add_directory:
      if (manager_.IsPublishIdle()) {
        AddDirectory();
      } else {
        manager_.services().prompts.information(this, "提示", k_busy_text);
      }
      break;
    case k_export_selected:
    case k_export_all:
      if (manager_.dialog().export_urls) {
        // The number tells the receiver the scope, 1 for all and 0 for the selection; the list
        // stays empty in both cases.
        manager_.dialog().export_urls(command == k_export_all ? 1 : 0, {});
      } else {
        KX_LOG_DEBUG(class_logger(), "no export for command " << command);
      }
      break;
    case k_remove_directory:
      RemoveDirectory();
      break;
    default:
      break;
  }
}

void CWndMovieTree::AddDirectory() {
  if (!manager_.guard(this, "必须启动服务，才能添加目录！")) return;
  UiPrompts& prompts = manager_.services().prompts;
  const std::string chosen = prompts.choose_folder(this);
  // An empty answer means no folder was chosen; nothing is changed or reported.
  if (chosen.empty()) return;
  const std::string path = without_one_slash(chosen);
  CPublishPathManager* paths = manager_.core().paths;
  if (paths == nullptr) return;
  PublishPathInfo added;
  std::string conflict;
  const int result = paths->add_path(path, &added, &conflict);
  const QString listed = QString::fromStdString(conflict);
  switch (result) {
    case CPublishPathManager::k_no_conflict:
      // The node uses the path that add_path() handed back, so the tree and the path list hold the
      // same string for later comparisons.
      AddDirectoryNode(added.path, true);
      manager_.PublishFiles({PathItem{1, added.path}}, this);
      break;
    case CPublishPathManager::k_contains_listed:
      prompts.information(this, "操作提示", QString("目录未添加\n原因：目录中包含已添加的目录\"%1\"").arg(listed));
      break;
    case CPublishPathManager::k_inside_listed:
      prompts.information(this, "操作提示", QString("目录未添加\n原因：已添加的目录\"%1\"中包含本目录").arg(listed));
      break;
    case CPublishPathManager::k_already_listed:
      prompts.information(this, "操作提示", QString("目录未添加\n原因：目录\"%1\"已添加").arg(listed));
      break;
    default:
      // A name the list cannot hold ('|' or a line break in it).
      prompts.information(this, "操作提示", "目录未添加");
      break;
  }
}

void CWndMovieTree::RemoveDirectory() {
  if (!manager_.guard(this, "必须启动服务，才能移除目录！")) return;
  UiPrompts& prompts = manager_.services().prompts;
  // Acts on the remembered choice, which context_menu_at() has set to the item under the pointer.
  QTreeWidgetItem* item = selected_;
  const std::string path = item_path(item);
  if (item == nullptr || item == root_ || item == add_ || path.empty()) return;

  // The publish service's own folder is configured in its settings, not here; they may have
  // changed since the console started.
  CPublishPathManager* paths = manager_.core().paths;
  const std::string auto_publish = CPublishPathManager::read_auto_publish_path();
  if (!auto_publish.empty() && auto_publish == path) {
    prompts.information(this, "提示", "不能删除自动发行目录！");
    return;
  }
  // The list and the tree change only after this succeeds; on false the folder stays in both.
  if (!manager_.PostDirFileOp(path)) return;
  // Frees the item. Its path was copied above and is still needed for the list.
  delete_node(item);
  if (paths != nullptr) paths->remove_path(path);
}

void CWndMovieTree::delete_node(QTreeWidgetItem* item) {
  // Cleared before the deletion so that selected_ does not point to a freed item while Qt picks a
  // new current one.
  if (selected_ == item) selected_ = nullptr;
  delete item;
  // Qt moved the current item to a neighbour; that one is shown as a new choice.
  on_current_changed(currentItem());
}

void CWndMovieTree::OnSeedFileInfoUpdate() {
  manager_.bridge().post<CWndMovieTree>(self_, [](CWndMovieTree& tree) { tree.Relabel(); });
}

void CWndMovieTree::Relabel() {
  CPublishPathManager* paths = manager_.core().paths;
  if (paths == nullptr) return;
  // Read once, so the labels of one pass come from the same state. A folder not found in it keeps
  // its present label.
  const std::vector<PublishPathInfo> infos = paths->get_path_infos();
  for (int i = 0; i < root_->childCount(); ++i) {
    QTreeWidgetItem* child = root_->child(i);
    const std::string path = item_path(child);
    if (child == add_ || path.empty()) continue;
    for (const PublishPathInfo& info : infos) {
      if (info.path != path) continue;
      child->setText(0, QString("%1 (%2/%3)").arg(folder_label(path)).arg(info.published).arg(info.total));
      break;
    }
  }
}

// Calls ShowItem() directly, since on_current_changed() would ignore an item that is already
// selected_.
void CWndMovieTree::focusInEvent(QFocusEvent* event) {
  QTreeWidget::focusInEvent(event);
  // Back from browsing below the folder in the explorer: the folder itself again.
  if (selected_ != nullptr && selected_ != add_) ShowItem(selected_);
}

// Tells a hit on the icon or text from one on the empty rest of the row. With the row starting at
// 20, a 16 pixel icon and 60 pixels of text, the label ends at 20 + 16 + 8 + 60 = 104.
bool CWndMovieTree::on_label(QTreeWidgetItem* item, const QPoint& pos) const {
  const QRect row = visualItemRect(item);
  const int label_end = row.left() + iconSize().width() + 8 + fontMetrics().horizontalAdvance(item->text(0));
  return row.contains(pos) && pos.x() <= label_end;
}

void CWndMovieTree::mouseReleaseEvent(QMouseEvent* event) {
  QTreeWidget::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton) return;
  const QPoint pos = event->position().toPoint();
  QTreeWidgetItem* item = itemAt(pos);
  // Handled on release and not on a change of selection, because clicking the add item a second
  // time changes no selection.
  if (item != nullptr && item == add_ && on_label(item, pos)) AddDirectory();
}

QMenu* CWndMovieTree::context_menu_at(const QPoint& pos) {
  QTreeWidgetItem* item = itemAt(pos);
  // Beside the labels the root menu is offered and the selection stays as it is.
  if (item == nullptr || !on_label(item, pos)) return root_menu_;
  setCurrentItem(item);
  // Does nothing if the signal has already reported the item; it covers the case where the item
  // was current but not selected_.
  on_current_changed(item);
  return item == root_ || item == add_ ? root_menu_ : node_menu_;
}

void CWndMovieTree::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = context_menu_at(event->pos());
  menu->popup(event->globalPos());
  event->accept();
}
