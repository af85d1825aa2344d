// CWndMovieExplorer: the movie page's file list, one folder at a time. The tree chooses the
// folder; the operator goes down into subfolders and back up to it, never above. A row is a
// subfolder (with its published and total counts) or a media file (size, bit rate, publish state
// and date from its seed record). From the list the operator publishes, cancels, force-
// publishes, copies play URLs, shows a file in the file manager, exports play URLs and recounts.
// A listing also keeps the all-files snapshot's rows of the folder in step with the disk, and
// tells the advert pane which objects a configuration applies to.
#pragma once

#include "common/c2s/c2s_items.h"
#include "lookout/core/seed_file_record.h"
#include "platform/logging/log.h"

#include <QPointer>
#include <QTableWidget>
#include <QWidget>

#include <map>
#include <string>
#include <vector>

class QMenu;
class QToolBar;
class CMovieManager;
class CWndMovieAdv;
class CWndMovieExplorer;

struct ExplorerEntry {
  std::uint8_t is_dir = 0;
  std::string path;  // full path; a folder's without the trailing '/'
  std::string name;
};

// The list: rows keyed by their item data, Backspace goes up.
class CCustomSortListCtrl : public QTableWidget {
 public:
  CCustomSortListCtrl(CWndMovieExplorer& owner, QWidget* parent);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  CWndMovieExplorer& owner_;
};

class CWndMovieExplorer : public QWidget, public SeedFileManagerEvent {
 public:
  KX_CLASS_LOGGER("WndMovieExplorer")

  // Toolbar buttons and row-menu commands.
  static constexpr int k_up = 1026;
  static constexpr int k_export = 1027;
  static constexpr int k_publish_all = 1033;
  static constexpr int k_refresh = 1034;
  static constexpr int k_copy_url = 32782;
  static constexpr int k_locate = 32785;
  static constexpr int k_cancel = 32786;
  static constexpr int k_flash_publish = 32788;
  static constexpr int k_force_publish = 32810;

  CWndMovieExplorer(CMovieManager& manager, QWidget* parent = nullptr);
  ~CWndMovieExplorer() override;

  void SetAdvertPane(CWndMovieAdv* advert) { advert_ = advert; }
  // The tree's folder becomes the root and the current folder, and is listed.
  void ExplorePathFromTree(const std::string& path);
  void ClearView();
  // Lists `dir` (ending in '/').
  void ExplorePath(const std::string& dir);
  // Every file of the snapshot below `dir`, at any depth, in path order, appended to `out`.
  static void CollectFilesUnder(const std::string& dir, std::vector<std::string>& out);

  // Any thread: the current folder is listed again on the GUI thread.
  void OnSeedFileInfoUpdate() override;
  // GUI thread: lists the current folder again (nothing when none).
  void Relist();
  // The recount ended: "刷新目录" works again.
  void EnableRefresh();

  void OnUp();
  void OnExportUrl();
  void OnPublishAll();
  void OnRefresh();
  void OnCopyUrlToClipboard();
  void OnLocateFile();
  void OnCancelPublish();
  void OnPublish();
  void OnForcePublish();
  void OnDblClick(int row);
  // Fills the right-click file set and enables the row menu's items; the menu, or null when no
  // row is at `pos` (viewport coordinates).
  QMenu* OnRightClick(const QPoint& pos);
  void OnSelectionChanged();
  void OnCommand(int command);

  const std::string& current_directory() const { return current_; }
  const std::string& root_directory() const { return root_; }
  CCustomSortListCtrl* list() const { return list_; }
  QToolBar* toolbar() const { return toolbar_; }
  QAction* action(int id) const;
  QMenu* row_menu() const { return row_menu_; }
  // The entry of a row; null for a row without a known key.
  const ExplorerEntry* entry(int row) const;
  const std::vector<std::string>& right_click_files() const { return right_click_files_; }

 private:
  // The row of the focused item when it is selected; -1 when none is.
  int focused_selected_row() const;
  std::vector<int> selected_rows() const;
  void add_row(int key, const ExplorerEntry& entry, const QStringList& columns);
  // Sorts the rows and marks the header.
  void sort_by(int column, Qt::SortOrder order);
  // Keeps the snapshot's rows of the files directly in `dir` equal to `found`; true when they
  // were rewritten (and now match).
  bool reconcile_snapshot(const std::string& dir, std::vector<std::string> found);

  CMovieManager& manager_;
  CWndMovieAdv* advert_ = nullptr;
  QPointer<CWndMovieExplorer> self_;
  QToolBar* toolbar_ = nullptr;
  CCustomSortListCtrl* list_ = nullptr;
  QMenu* row_menu_ = nullptr;
  std::string root_;
  std::string current_;  // ends in '/'; empty when nothing is listed
  std::map<int, ExplorerEntry> rows_;
  std::vector<std::string> right_click_files_;
  // The last sort: the column (-1 before the first) and its order.
  int sort_column_ = -1;
  Qt::SortOrder sort_order_ = Qt::DescendingOrder;
  // Set while the views are refreshed because this explorer rewrote the snapshot: the listing
  // that refresh causes must not refresh again.
  bool refreshing_ = false;
};
