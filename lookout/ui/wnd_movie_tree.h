// CWndMovieTree: the publish folders of the movie page. The root "影视目录" holds one node per
// listed folder, in list order, above the item that adds a folder. A node's item data is its
// folder's path, never a pointer into the publish-path manager, so a removed folder leaves
// nothing dangling. Choosing a node lists its folder in the explorer; adding a folder publishes
// it at once; removing one cancels its publication.
#pragma once

#include "lookout/core/seed_file_record.h"
#include "platform/logging/log.h"

#include <QPointer>
#include <QTreeWidget>

#include <string>

class QMenu;
class CMovieManager;
class CWndMovieExplorer;

class CWndMovieTree : public QTreeWidget, public SeedFileManagerEvent {
 public:
  KX_CLASS_LOGGER("WndMovieTree")

  // Menu commands.
  static constexpr int k_add_directory = 32777;
  static constexpr int k_export_selected = 32800;
  static constexpr int k_remove_directory = 32802;
  static constexpr int k_export_all = 32805;

  // Builds the tree from the listed folders and follows the seed records.
  CWndMovieTree(CMovieManager& manager, QWidget* parent = nullptr);
  ~CWndMovieTree() override;

  void SetExplorer(CWndMovieExplorer* explorer) { explorer_ = explorer; }
  void SelectRoot();
  // A node for `path` under the root, above the add item; selected and shown when `select`.
  QTreeWidgetItem* AddDirectoryNode(const std::string& path, bool select);
  void ShowItem(QTreeWidgetItem* item);
  void AddDirectory();
  void RemoveDirectory();
  // Runs a menu command as the tree's menus do.
  void OnCommand(int command);

  // Any thread: the labels are renewed on the GUI thread.
  void OnSeedFileInfoUpdate() override;
  // GUI thread: every node reads "name (published/total)".
  void Relabel();

  // The node's label: the text after the last '/' ("/" stays "/").
  static QString folder_label(const std::string& path);
  // The folder of a node; empty for the root and the add item.
  static std::string item_path(const QTreeWidgetItem* item);

  QTreeWidgetItem* root_item() const { return root_; }
  QTreeWidgetItem* add_item() const { return add_; }
  QTreeWidgetItem* selected_item() const { return selected_; }
  QTreeWidgetItem* node(const std::string& path) const;
  QMenu* root_menu() const { return root_menu_; }
  QMenu* node_menu() const { return node_menu_; }
  // The menu a right click at `pos` (viewport coordinates) shows; a node there is selected.
  QMenu* context_menu_at(const QPoint& pos);

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void on_current_changed(QTreeWidgetItem* current);
  // Whether `pos` lies on the item's icon or label rather than beside them.
  bool on_label(QTreeWidgetItem* item, const QPoint& pos) const;
  void delete_node(QTreeWidgetItem* item);
  QMenu* make_menu(const char* id, std::initializer_list<std::pair<int, const char*>> items);

  CMovieManager& manager_;
  CWndMovieExplorer* explorer_ = nullptr;
  QPointer<CWndMovieTree> self_;  // for calls that arrive from other threads
  QMenu* root_menu_ = nullptr;
  QMenu* node_menu_ = nullptr;
  QTreeWidgetItem* root_ = nullptr;
  QTreeWidgetItem* add_ = nullptr;
  QTreeWidgetItem* selected_ = nullptr;
};
