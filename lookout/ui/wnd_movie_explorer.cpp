/*
 * Lists one folder at a time and turns clicks, keys and menu choices into calls on the movie
 * manager and its services. ExplorePath does each listing: it empties the table and rows_, reads
 * the folder from disk, fills both under shared keys, brings the snapshot in line, sorts and then
 * tells the advert pane. Sorting moves rows, so handlers reach a row's data through the key held
 * in column 0. With no current folder, export, publish-all and refresh widen from one folder to
 * all. Seed notifications are posted to the GUI thread, which lists again.
 */
#include "lookout/ui/wnd_movie_explorer.h"

#include "lookout/core/app_paths.h"
#include "lookout/core/console_utility.h"
#include "lookout/core/media_folder.h"
#include "lookout/core/seed_file_manager.h"
#include "lookout/paths/publish_path_manager.h"
#include "lookout/sqlite/quma_sql.h"
#include "lookout/ui/display_text.h"
#include "lookout/ui/gui_bridge.h"
#include "lookout/ui/movie_manager.h"
#include "lookout/ui/wnd_movie_adv.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCollator>
#include <QContextMenuEvent>
#include <QFileIconProvider>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_map>

namespace {

// Item data slot of column 0 that holds the row's key into rows_; the row number cannot serve,
// because a sort changes it.
constexpr int k_key_role = Qt::UserRole;

// Column 0 sorts files before folders, then by name as the operator's locale orders them. The
// collation key is made once per row: comparing keys is much cheaper than collating names at
// every comparison of a sort.
class Name_Item : public QTableWidgetItem {
 public:
  // The sort name is passed apart from the shown text because a folder's text also carries its
  // counts: "tv (3/10)" is ordered as "tv".
  Name_Item(const QString& text, bool is_dir, const QString& name)
      : QTableWidgetItem(text), is_dir_(is_dir), key_(collator().sortKey(name)) {}
  bool operator<(const QTableWidgetItem& other) const override {
    // Column 0 holds only these.
    const auto& named = static_cast<const Name_Item&>(other);
    // Of a mixed pair the file is the smaller one. Ascending order therefore puts files on top,
    // and descending order puts folders on top and also reverses the names.
    if (is_dir_ != named.is_dir_) return !is_dir_;
    return key_.compare(named.key_) < 0;
  }

 private:
  // One collator makes all the keys, since sort keys can be compared only when they come from the
  // same collator.
  static const QCollator& collator() {
    static const QCollator locale_order;
    return locale_order;
  }

  bool is_dir_;
  QCollatorSortKey key_;
};

// Icons by kind: a folder's, and a file's by its extension, asked of the desktop once each.
class Icon_Cache {
 public:
  const QIcon& folder() {
    if (folder_.isNull()) folder_ = provider_.icon(QFileIconProvider::Folder);
    return folder_;
  }
  // The first file seen with an extension supplies the icon for all later ones with it, so `path`
  // matters only on a miss.
  const QIcon& file(const std::string& path, const std::string& extension) {
    auto at = files_.find(extension);
    if (at == files_.end()) at = files_.emplace(extension, provider_.icon(QFileInfo(QString::fromStdString(path)))).first;
    return at->second;
  }

 private:
  QFileIconProvider provider_;
  QIcon folder_;
  std::unordered_map<std::string, QIcon> files_;
};

// Built on first use, not at program start, because Qt's icon classes need the application object
// to exist.
Icon_Cache& icons() {
  static Icon_Cache cache;
  return cache;
}

}  // namespace

CCustomSortListCtrl::CCustomSortListCtrl(CWndMovieExplorer& owner, QWidget* parent)
    : QTableWidget(parent), owner_(owner) {}

// Backspace is consumed here and does not reach the table's own key handling; other keys do.
void CCustomSortListCtrl::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Backspace) {
    owner_.OnUp();
    return;
  }
  QTableWidget::keyPressEvent(event);
}

void CCustomSortListCtrl::contextMenuEvent(QContextMenuEvent* event) {
  // popup() returns at once, so the chosen command runs later and relies on what OnRightClick
  // stored.
  if (QMenu* menu = owner_.OnRightClick(event->pos())) menu->popup(event->globalPos());
  event->accept();
}

// Builds the toolbar, the table and the row menu, then registers for seed notifications.
// Registration comes last because a notification may arrive from another thread as soon as the
// listener is known.
CWndMovieExplorer::CWndMovieExplorer(CMovieManager& manager, QWidget* parent)
    : QWidget(parent), manager_(manager), self_(this) {
  setObjectName("movie_explorer");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  toolbar_ = new QToolBar(this);
  toolbar_->setObjectName("1029");
  toolbar_->setFixedHeight(28);
  toolbar_->setIconSize(QSize(16, 16));
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  const struct {
    int id;
    const char* icon;
    const char* text;
    const char* tip;
  } buttons[] = {{k_up, "./ico/up.ico", "向上", "向上浏览"},
                 {k_export, "./ico/export.ico", "导出地址", "导出当前目录下所有发布影片的地址到文本文件"},
                 {k_publish_all, "./ico/publish_all.ico", "全部发布", "发布当前目录下所有“未发布”状态的影片"},
                 {k_refresh, "./ico/refresh.ico", "刷新目录", nullptr}};
  for (const auto& b : buttons) {
    QAction* a = toolbar_->addAction(QIcon(b.icon), b.text);
    // The object name is the command id in decimal; action() finds the button again by it.
    a->setObjectName(QString::number(b.id));
    a->setToolTip(b.tip != nullptr ? QString(b.tip) : QString());
    connect(a, &QAction::triggered, this, [this, id = b.id] { OnCommand(id); });
  }
  // row_menu_ is still null at this point. The lookup works because action() searches the toolbar
  // first and finds the button there.
  action(k_up)->setEnabled(false);
  layout->addWidget(toolbar_);

  list_ = new CCustomSortListCtrl(*this, this);
  list_->setObjectName("1004");
  list_->setColumnCount(5);
  list_->setHorizontalHeaderLabels({"文件名", "文件大小", "码率", "状态", "发布日期"});
  const int widths[] = {150, 80, 50, 60, 130};
  for (int c = 0; c < 5; ++c) list_->setColumnWidth(c, widths[c]);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setShowGrid(true);
  list_->setWordWrap(false);
  list_->verticalHeader()->setVisible(false);
  list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 4);
  list_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  list_->horizontalHeader()->setSectionsClickable(true);
  list_->horizontalHeader()->setSortIndicatorShown(true);
  // Column -1 shows no sort arrow until the first listing sorts the table.
  list_->horizontalHeader()->setSortIndicator(-1, Qt::DescendingOrder);
  list_->setIconSize(QSize(16, 16));
  layout->addWidget(list_, 1);
  // A header's first click sorts its column ascending, each further click reverses it. Qt flips
  // the header's indicator itself before it reports the click, so the order follows this
  // explorer's own record of the last sort, never the indicator.
  connect(list_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
    const Qt::SortOrder order = column == sort_column_ && sort_order_ == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                                             : Qt::AscendingOrder;
    sort_by(column, order);
  });
  connect(list_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { OnDblClick(row); });
  connect(list_, &QTableWidget::itemSelectionChanged, this, &CWndMovieExplorer::OnSelectionChanged);

  row_menu_ = new QMenu(this);
  row_menu_->setObjectName("204");
  const struct {
    int id;
    const char* text;
  } items[] = {{k_copy_url, "复制影片地址"}, {0, nullptr},          {k_locate, "定位该内容"},
               {0, nullptr},                 {k_cancel, "取消发布"}, {k_force_publish, "强制发布"},
               {k_flash_publish, "闪电发布"}};
  for (const auto& item : items) {
    // An entry without text stands for a separator; its id is not used.
    if (item.text == nullptr) {
      row_menu_->addSeparator();
      continue;
    }
    QAction* a = row_menu_->addAction(item.text);
    a->setObjectName(QString::number(item.id));
    connect(a, &QAction::triggered, this, [this, id = item.id] { OnCommand(id); });
  }

  if (CSeedFileManager* seeds = manager_.seeds()) seeds->add_listener(this);
}

CWndMovieExplorer::~CWndMovieExplorer() {
  // Waits for a notification that is calling this explorer on another thread.
  if (CSeedFileManager* seeds = manager_.seeds()) seeds->remove_listener(this);
}

// Looks in the toolbar, then in the row menu, for the action named after the id. An unknown id
// gives null, and callers here use the result unchecked, so an id must be in one of the two tables
// of the constructor.
QAction* CWndMovieExplorer::action(int id) const {
  QAction* found = toolbar_->findChild<QAction*>(QString::number(id));
  return found != nullptr ? found : row_menu_->findChild<QAction*>(QString::number(id));
}

void CWndMovieExplorer::OnCommand(int command) {
  switch (command) {
    case k_up: OnUp(); break;
    case k_export: OnExportUrl(); break;
    case k_publish_all: OnPublishAll(); break;
    case k_refresh: OnRefresh(); break;
    case k_copy_url: OnCopyUrlToClipboard(); break;
    case k_locate: OnLocateFile(); break;
    case k_cancel: OnCancelPublish(); break;
    case k_flash_publish: OnPublish(); break;
    case k_force_publish: OnForcePublish(); break;
    default: break;
  }
}

// Goes from row to item to key to entry. A negative row gives null, so the -1 of
// focused_selected_row() can be passed straight in. The pointer belongs to rows_ and is invalid
// after the next listing or ClearView().
const ExplorerEntry* CWndMovieExplorer::entry(int row) const {
  const QTableWidgetItem* item = row >= 0 ? list_->item(row, 0) : nullptr;
  if (item == nullptr) return nullptr;
  const auto at = rows_.find(item->data(k_key_role).toInt());
  return at == rows_.end() ? nullptr : &at->second;
}

void CWndMovieExplorer::ExplorePathFromTree(const std::string& path) {
  // Both forms of a folder end up alike: "/m/tv" and "/m/tv/" become "/m/tv/". root_ has to be set
  // before the listing, which compares against it to decide whether going up is possible.
  current_ = !path.empty() && path.back() == '/' ? path : path + '/';
  root_ = current_;
  ExplorePath(current_);
}

// Emptying current_ also changes what later calls do: Relist() does nothing, and export,
// publish-all and refresh stop being limited to one folder. The operator's sort column and order
// are kept.
void CWndMovieExplorer::ClearView() {
  action(k_up)->setEnabled(false);
  list_->setRowCount(0);
  rows_.clear();
  current_.clear();
  root_.clear();
}

// Appends one row whose item carries `key`; the caller must store the entry in rows_ under the
// same key. The table's automatic sorting stays off, so `row` remains valid while its cells are
// filled. A folder passes one column, which leaves its other cells empty.
void CWndMovieExplorer::add_row(int key, const ExplorerEntry& entry, const QStringList& columns) {
  const int row = list_->rowCount();
  list_->insertRow(row);
  auto* name = new Name_Item(columns.value(0), entry.is_dir != 0, QString::fromStdString(entry.name));
  name->setData(k_key_role, key);
  name->setIcon(entry.is_dir != 0 ? icons().folder() : icons().file(entry.path, media_extension(entry.name)));
  list_->setItem(row, 0, name);
  for (int c = 1; c < columns.size(); ++c) list_->setItem(row, c, new QTableWidgetItem(columns[c]));
}

// `dir` may be a reference to current_ itself, as in Relist(), but must not refer to a string
// inside rows_, which is cleared before `dir` is last used. An empty `dir` leaves the present view
// untouched.
void CWndMovieExplorer::ExplorePath(const std::string& dir) {
  KX_LOG_DEBUG(class_logger(), "explorePath: " << dir);
  if (dir.empty()) return;
  action(k_up)->setEnabled(dir != root_);
  current_ = dir;

  // Painting is held until the rows are in and sorted, so the operator does not see the table
  // empty and refill row by row.
  list_->setUpdatesEnabled(false);
  {
    const QSignalBlocker quiet(list_);  // the advert pane hears of the listing once, below
    list_->setRowCount(0);
    rows_.clear();
  }
  CPublishPathManager* paths = manager_.core().paths;
  CSeedFileManager* seeds = manager_.seeds();
  std::vector<std::string> found;
  int key = 0;
  {
    const QSignalBlocker quiet(list_);
    list_media_folder(dir, app_paths().extensions, [&](Media_Entry kind, const std::string& name) {
      // `dir` ends in '/', so joining is enough: "/m/tv/" and "a.mkv" give "/m/tv/a.mkv".
      const std::string path = dir + name;
      const ExplorerEntry entry{kind == Media_Entry::folder ? std::uint8_t(1) : std::uint8_t(0), path, name};
      if (kind == Media_Entry::folder) {
        PathCount count;
        if (paths != nullptr) paths->get_path_info(path, count);
        add_row(key, entry, {QString("%1 (%2/%3)").arg(QString::fromStdString(name)).arg(count.published).arg(count.total)});
      } else {
        // Without a seed manager the file is still listed, with the values of a default record.
        SeedFileRecord record;
        if (seeds != nullptr) record = seeds->get_seed_file_info(path);
        add_row(key, entry,
                {QString::fromStdString(name), QString::fromStdString(format_file_size(record.size)),
                 QString::number(record.bitrate / 1024), QString::fromUtf8(seed_state_text(record.state)),
                 QString::fromStdString(format_time(static_cast<std::int64_t>(record.last_modify_time)))});
        // Only files are collected for the snapshot comparison; subfolders have no part in it.
        found.push_back(path);
      }
      // The key advances here, after the item took its value, which keeps the item and its entry
      // paired.
      rows_.emplace(key++, entry);
      return true;
    });
  }
  const bool rewritten = reconcile_snapshot(dir, std::move(found));

  // Until the operator sorts, column 0 descending.
  sort_by(sort_column_ < 0 ? 0 : sort_column_, sort_column_ < 0 ? Qt::DescendingOrder : sort_order_);
  list_->setUpdatesEnabled(true);
  list_->viewport()->update();
  if (advert_ != nullptr) advert_->OnConfigMoviePath(current_);

  // The counts changed with the snapshot: the views are refreshed, which lists this folder once
  // more; that listing finds the snapshot in step, or, should it not, refreshes no further.
  if (rewritten && !refreshing_ && manager_.dialog().refresh_path_info) {
    refreshing_ = true;
    manager_.dialog().refresh_path_info();
    refreshing_ = false;
  }
}

// Records the sort before applying it: the header's click handler reads these two fields to choose
// the next order, and the next listing reuses them.
void CWndMovieExplorer::sort_by(int column, Qt::SortOrder order) {
  sort_column_ = column;
  sort_order_ = order;
  list_->horizontalHeader()->setSortIndicator(column, order);
  list_->sortItems(column, order);
}

// Both lists are sorted before they are compared, so a different order alone causes no rewrite: b,
// a on disk matches a, b in the snapshot. `found` is taken by value because it is sorted in place.
bool CWndMovieExplorer::reconcile_snapshot(const std::string& dir, std::vector<std::string> found) {
  std::vector<std::string> rows = queryDBFilesIn(dir);
  std::sort(found.begin(), found.end());
  std::sort(rows.begin(), rows.end());
  if (rows == found) {
    KX_LOG_DEBUG(class_logger(), "No Need to change database");
    return false;
  }
  replaceDBFilesIn(dir, found);
  // The rewrite reports no failure of its own (a read-only or damaged snapshot): only rows that
  // now match count as rewritten.
  rows = queryDBFilesIn(dir);
  std::sort(rows.begin(), rows.end());
  if (rows != found) {
    KX_LOG_ERROR(class_logger(), "snapshot rows of " << dir << " could not be rewritten");
    return false;
  }
  return true;
}

void CWndMovieExplorer::CollectFilesUnder(const std::string& dir, std::vector<std::string>& out) {
  // The folder is queried with a closing '/', whichever form the caller has: current_ ends in one,
  // an entry's path does not.
  const std::string folder = !dir.empty() && dir.back() == '/' ? dir : dir + '/';
  std::vector<std::string> files = queryDBFilesUnder(folder);
  out.insert(out.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
}

void CWndMovieExplorer::OnSeedFileInfoUpdate() {
  // Nothing of the widget is touched on the calling thread. The bridge is given self_, a QPointer
  // that becomes null once the explorer is destroyed.
  manager_.bridge().post<CWndMovieExplorer>(self_, [](CWndMovieExplorer& explorer) { explorer.Relist(); });
}

void CWndMovieExplorer::Relist() {
  if (!current_.empty()) ExplorePath(current_);
}

void CWndMovieExplorer::EnableRefresh() { action(k_refresh)->setEnabled(true); }

// Cuts the last folder off current_: "/m/tv/s1/" is trimmed to "/m/tv/s1", whose last '/' is at 5,
// and the first 6 characters give "/m/tv/". The check against root_ is needed even though the
// button is disabled there, because Backspace comes here directly.
void CWndMovieExplorer::OnUp() {
  KX_LOG_TRACE(class_logger(), "User Action -- OnUp");
  if (current_ == root_ || current_.size() < 2) return;
  const std::string trimmed = current_.substr(0, current_.size() - 1);
  const std::string::size_type cut = trimmed.rfind('/');
  if (cut == std::string::npos) return;
  ExplorePath(trimmed.substr(0, cut + 1));
}

void CWndMovieExplorer::OnDblClick(int row) {
  const ExplorerEntry* e = entry(row);
  // The sum is a new string, which matters: the listing clears rows_ and with it the entry that
  // `e` points to.
  if (e != nullptr && e->is_dir != 0) ExplorePath(e->path + "/");
}

// The first argument tells the receiver the scope: 2 comes with the files below the current
// folder, 1 with an empty list for everything. The files are taken from the snapshot, not from the
// disk.
void CWndMovieExplorer::OnExportUrl() {
  KX_LOG_TRACE(class_logger(), "User Action -- OnExportUrl");
  const auto& export_urls = manager_.dialog().export_urls;
  if (!export_urls) return;
  if (!current_.empty()) {
    KX_LOG_DEBUG(class_logger(), "button: 导出特定目录");
    std::vector<std::string> files;
    CollectFilesUnder(current_, files);
    export_urls(2, files);
  } else {
    KX_LOG_DEBUG(class_logger(), "button: 导出所有");
    export_urls(1, {});
  }
}

// Hands over folders, not files: the current one, or each publish path when none is current.
void CWndMovieExplorer::OnPublishAll() {
  KX_LOG_TRACE(class_logger(), "User Action -- OnPublishAll");
  std::vector<PathItem> items;
  if (!current_.empty()) {
    items.push_back(PathItem{1, current_});
  } else if (CPublishPathManager* paths = manager_.core().paths) {
    std::vector<std::string> dirs;
    paths->get_publish_paths(dirs);
    for (std::string& d : dirs) items.push_back(PathItem{1, std::move(d)});
  }
  manager_.PublishFiles(items, this);
}

void CWndMovieExplorer::OnRefresh() {
  CPublishPathManager* paths = manager_.core().paths;
  if (paths == nullptr) return;
  // Disabled only after the null check, since without a path manager no recount would start.
  // EnableRefresh() turns the button on again.
  action(k_refresh)->setEnabled(false);
  std::vector<std::string> dirs;
  if (!current_.empty()) {
    dirs.push_back(current_);
  } else {
    paths->get_publish_paths(dirs);
  }
  paths->queue_path_update(dirs);
}

// The focused row can be unselected, for instance after a Ctrl+click that removes it from the
// selection; it then counts as none.
int CWndMovieExplorer::focused_selected_row() const {
  const QModelIndex focused = list_->currentIndex();
  if (!focused.isValid() || !list_->selectionModel()->isRowSelected(focused.row(), QModelIndex())) return -1;
  return focused.row();
}

std::vector<int> CWndMovieExplorer::selected_rows() const {
  std::vector<int> rows;
  for (const QModelIndex& index : list_->selectionModel()->selectedRows()) rows.push_back(index.row());
  // Qt does not promise the selection in row order; sorting makes the handlers work from top to
  // bottom.
  std::sort(rows.begin(), rows.end());
  return rows;
}

void CWndMovieExplorer::OnCopyUrlToClipboard() {
  KX_LOG_TRACE(class_logger(), "User Action -- OnCopyUrlToClipboard");
  const ExplorerEntry* e = entry(focused_selected_row());
  if (e == nullptr || e->is_dir != 0) return;
  CSeedFileManager* seeds = manager_.seeds();
  const std::string url = seeds != nullptr ? seeds->get_seed_file_info(e->path).quma_url : std::string();
  // Without a seed manager the clipboard is still overwritten, with empty text.
  QApplication::clipboard()->setText(QString::fromStdString(url));
}

void CWndMovieExplorer::OnLocateFile() {
  KX_LOG_TRACE(class_logger(), "User Action -- OnLocateFile");
  const ExplorerEntry* e = entry(focused_selected_row());
  if (e != nullptr) manager_.services().opener.select_in_folder(e->path);
}

// Takes all selected rows whatever their state, files and folders alike, each with its folder
// flag.
void CWndMovieExplorer::OnCancelPublish() {
  KX_LOG_TRACE(class_logger(), "User Action -- OnCancelPublish");
  std::vector<PathItem> items;
  for (int row : selected_rows()) {
    if (const ExplorerEntry* e = entry(row)) items.push_back(PathItem{e->is_dir, e->path});
  }
  manager_.CancelPublish(items, this);
}

void CWndMovieExplorer::OnPublish() {
  KX_LOG_TRACE(class_logger(), "User Action -- OnPublish");
  CSeedFileManager* seeds = manager_.seeds();
  std::vector<PathItem> items;
  for (int row : selected_rows()) {
    const ExplorerEntry* e = entry(row);
    if (e == nullptr) continue;
    if (e->is_dir != 0) {
      items.push_back(PathItem{1, e->path});
    } else if (seeds == nullptr || seeds->get_seed_file_info(e->path).state == 0) {
      items.push_back(PathItem{0, e->path});
    }
  }
  manager_.PublishFiles(items, this);
}

QMenu* CWndMovieExplorer::OnRightClick(const QPoint& pos) {
  if (list_->itemAt(pos) == nullptr) return nullptr;
  // This set outlives the call: OnForcePublish() works from it after the menu is closed. Selected
  // folders are replaced in it by the snapshot files below them.
  right_click_files_.clear();
  bool has_dir = false;
  for (int row : selected_rows()) {
    const ExplorerEntry* e = entry(row);
    if (e == nullptr) continue;
    if (e->is_dir != 0) {
      has_dir = true;
      CollectFilesUnder(e->path, right_click_files_);
    } else {
      right_click_files_.push_back(e->path);
    }
  }
  KX_LOG_DEBUG(class_logger(), "Right click include " << right_click_files_.size() << " files.");
  // One file in state 2 is enough to enable cancelling, one in state 0 to enable publishing.
  // Without a seed manager both stay false and the three items are disabled.
  bool published = false, unpublished = false;
  if (CSeedFileManager* seeds = manager_.seeds()) {
    for (const std::string& path : right_click_files_) {
      const std::uint32_t state = seeds->get_seed_file_info(path).state;
      published |= state == 2;
      unpublished |= state == 0;
    }
  }
  action(k_cancel)->setEnabled(published);
  // The folder flag is tested as well as the count, because a folder holding a single unpublished
  // file also yields a set of one.
  action(k_force_publish)->setEnabled(right_click_files_.size() == 1 && unpublished && !has_dir);
  action(k_flash_publish)->setEnabled(unpublished);
  return row_menu_;
}

void CWndMovieExplorer::OnForcePublish() {
  KX_LOG_TRACE(class_logger(), "User Action -- OnForcePublish");
  CSeedFileManager* seeds = manager_.seeds();
  std::vector<PathItem> items;
  for (const std::string& path : right_click_files_) {
    // The state is read again because it may have changed while the menu was open. Unlike
    // OnPublish(), a missing seed manager lets no file through.
    if (seeds != nullptr && seeds->get_seed_file_info(path).state == 0) {
      KX_LOG_TRACE(class_logger(), "Will force publish " << path);
      items.push_back(PathItem{0, path});
    }
  }
  if (items.empty()) {
    manager_.services().prompts.information(this, "提示", "无未发布文件");
    return;
  }
  manager_.RepublishFiles(items, this);
}

void CWndMovieExplorer::OnSelectionChanged() {
  if (advert_ == nullptr) return;
  std::vector<PathItem> items;
  std::string display;
  std::string first_file;
  bool has_dir = false;
  const std::vector<int> rows = selected_rows();
  for (int row : rows) {
    const ExplorerEntry* e = entry(row);
    if (e == nullptr) continue;
    if (e->is_dir != 0) {
      items.push_back(PathItem{1, e->path});
      display += e->path + "/*;";
      has_dir = true;
    } else {
      items.push_back(PathItem{0, e->path});
      display += e->path + ";";
      if (first_file.empty()) first_file = e->path;
    }
  }
  if (rows.empty()) {
    items.push_back(PathItem{1, current_});
    display = current_ + "*";
    has_dir = true;
  }
  std::string buffer;
  CSeedFileManager* seeds = manager_.seeds();
  // A stored configuration is passed only when the selection has files and no folder; of several
  // files, the topmost supplies it.
  if (!has_dir && !first_file.empty() && seeds != nullptr) buffer = seeds->get_seed_file_info(first_file).buf_adv;
  advert_->SetConfigObjects(std::move(items), display, buffer);
}
