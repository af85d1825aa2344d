/*
 * Builds the movie page's windows and turns their publish, cancel and advert actions into requests
 * for the command worker. Guarded file operations pass the service and idle checks, start the
 * poller and are then serialized into request 4. Advert settings travel as request 3, whose
 * completion returns to the GUI thread through the bridge. Create must run before the windows can
 * be used; until then their pointers are null, which the export and refresh code checks for.
 */
#include "lookout/ui/movie_manager.h"

#include "lookout/core/request.h"
#include "lookout/paths/publish_path_manager.h"
#include "lookout/core/seed_file_manager.h"
#include "lookout/core/server_info.h"
#include "lookout/ui/gui_bridge.h"
#include "lookout/ui/wnd_movie_adv.h"
#include "lookout/ui/wnd_movie_explorer.h"
#include "lookout/ui/wnd_movie_tree.h"

#include <QSplitter>

#include <exception>

namespace {

constexpr const char* k_busy_text = "当前正在发布影片，请稍候再试！";

// Bytes of the item list: u32 count, then per item u8 is_dir and the path as a string.
std::uint32_t items_size(const std::vector<PathItem>& items) {
  // Must count exactly what write_items writes, because the request is created with this size. Two
  // items take 4 + 2 * 1 bytes plus the string size of each path.
  std::uint32_t size = 4;
  for (const PathItem& item : items) size += 1 + protocol_cmd_ostream::string_size(item.path);
  return size;
}

// The count goes first and each is_dir byte precedes its path. A field added here needs its bytes
// in items_size as well.
void write_items(protocol_cmd_ostream& out, const std::vector<PathItem>& items) {
  out.write_u32(static_cast<std::uint32_t>(items.size()));
  for (const PathItem& item : items) {
    out.write_u8(item.is_dir);
    out.write_string(item.path);
  }
}

}  // namespace

CMovieManager::CMovieManager(Ui_Services services, Gui_Bridge& bridge, Core core, Dialog_Calls dialog)
    : services_(services), bridge_(bridge), core_(std::move(core)), dialog_(std::move(dialog)) {
  KX_LOG_INFO(class_logger(), "new()");
  if (core_.start_poller) core_.start_poller();
}

// The QPointer is null if Create never ran or if the Qt parent has already deleted the splitter;
// deleting null does nothing, so the windows are not destroyed twice.
CMovieManager::~CMovieManager() {
  KX_LOG_INFO(class_logger(), "die()");
  // The windows hold a pointer to this page: they go first.
  delete vertical_.data();
}

// The member names describe the divider, not the Qt orientation: vertical_ sets the tree beside
// horizontal_, which stacks the explorer above the adverts. Qt's parent chain owns all of them, so
// deleting vertical_ removes the whole page.
QWidget* CMovieManager::Create(QWidget* parent) {
  vertical_ = new QSplitter(Qt::Horizontal, parent);
  vertical_->setObjectName("movie_page");
  vertical_->setChildrenCollapsible(false);
  horizontal_ = new QSplitter(Qt::Vertical, vertical_);
  horizontal_->setChildrenCollapsible(false);

  explorer_ = new CWndMovieExplorer(*this, horizontal_);
  advert_ = new CWndMovieAdv(*this, horizontal_);
  horizontal_->addWidget(explorer_);
  horizontal_->addWidget(advert_);
  explorer_->SetAdvertPane(advert_);

  tree_ = new CWndMovieTree(*this, vertical_);
  tree_->SetExplorer(explorer_);
  vertical_->addWidget(tree_);
  vertical_->addWidget(horizontal_);
  // The tree keeps its 200 pixels when the page is resized; the right side takes the rest.
  vertical_->setStretchFactor(0, 0);
  vertical_->setStretchFactor(1, 1);
  vertical_->setSizes({200, 10000});
  // The explorer takes the extra height on a resize, and the advert pane keeps its own.
  horizontal_->setStretchFactor(0, 1);
  horizontal_->setStretchFactor(1, 0);
  horizontal_->setSizes({10000, 190});

  // Comes last, once the tree, explorer and advert pane exist and are linked to each other.
  tree_->SelectRoot();
  return vertical_;
}

bool CMovieManager::service_running() { return server_info().service_running.load() == 1; }

// Without a callback the page counts as idle, so the guard then depends on the service alone.
bool CMovieManager::IsPublishIdle() const { return !core_.publish_idle || core_.publish_idle(); }

// The service is checked first, so a user meeting both obstacles sees only the stopped text.
bool CMovieManager::guard(QWidget* owner, const char* stopped_text) {
  if (!service_running()) {
    services_.prompts.information(owner, "提示", stopped_text);
    return false;
  }
  if (!IsPublishIdle()) {
    services_.prompts.information(owner, "提示", k_busy_text);
    return false;
  }
  return true;
}

// False has two meanings: the guard refused and showed a box, or the post failed without one, as
// with an empty list.
bool CMovieManager::PublishFiles(const std::vector<PathItem>& items, QWidget* owner) {
  return guard(owner, "必须启动服务，才能发布文件！") && PostFileOp(items, file_op_publish);
}

bool CMovieManager::CancelPublish(const std::vector<PathItem>& items, QWidget* owner) {
  return guard(owner, "必须启动服务，才能取消发布文件！") && PostFileOp(items, file_op_cancel);
}

bool CMovieManager::RepublishFiles(const std::vector<PathItem>& items, QWidget* owner) {
  return guard(owner, "必须启动服务，才能发布文件！") && PostFileOp(items, file_op_force);
}

// The guard has to run before this call, since a running poller is what marks a publish as in
// progress. The poller's result is ignored because false only says that a run is already alive.
bool CMovieManager::PostFileOp(const std::vector<PathItem>& items, FileOpType op) {
  if (items.empty()) return false;
  if (core_.start_poller) core_.start_poller();
  return post_file_op(items, op);
}

// The single item has is_dir set to 1, so the path is sent as a folder.
bool CMovieManager::PostDirFileOp(const std::string& path) {
  if (path.empty()) return false;
  return post_file_op({PathItem{1, path}}, file_op_cancel);
}

// The leading 1 in the size is the operation byte. A standard exception while building or posting
// is logged and becomes false.
bool CMovieManager::post_file_op(const std::vector<PathItem>& items, FileOpType op) {
  try {
    auto request = std::make_unique<Request>(4, 1 + items_size(items));
    protocol_cmd_ostream out = request->param.writer();
    out.write_u8(op);
    write_items(out, items);
    services_.requests.post(std::move(request));
    return true;
  } catch (const std::exception& e) {
    KX_LOG_ERROR(class_logger(), "PostFileOp: " << e.what());
    return false;
  }
}

// The size follows the write order: one flag byte, the items, the buffering text, then three empty
// strings at 4 bytes each. Changing a written field means changing this sum.
bool CMovieManager::SendAdvConfigToAgent(const std::string& buffer_text, const std::vector<PathItem>& items) {
  KX_LOG_DEBUG(class_logger(), "SendAdvConfigToAgent()");
  try {
    const std::string empty;
    auto request = std::make_unique<Request>(
        3, 1 + items_size(items) + protocol_cmd_ostream::string_size(buffer_text) + 3 * 4);
    request->completion.add([this](int result) { OnConfigAdvFinsished(result); });
    protocol_cmd_ostream out = request->param.writer();
    out.write_u8(0);  // never the default adverts: the console configures listed objects only
    write_items(out, items);
    // Buffering, pause, running and text adverts; only the first is configured here.
    out.write_string(buffer_text).write_string(empty).write_string(empty).write_string(empty);
    services_.requests.post(std::move(request));
    return true;
  } catch (const std::exception& e) {
    KX_LOG_ERROR(class_logger(), "SendAdvConfigToAgent: " << e.what());
    return false;
  }
}

void CMovieManager::OnConfigAdvFinsished(int result) {
  KX_LOG_DEBUG(class_logger(), "OnConfigAdvFinsished()");
  // The records are requested again whatever the result; seeds() may be null during shutdown.
  if (CSeedFileManager* records = seeds()) records->request_seed_info();
  // A box is window work: it runs on the GUI thread, and only while the page exists.
  UiPrompts& prompts = services_.prompts;
  const char* text = result == 0 ? "配置广告成功！" : "保存配置失败，请检查QUMA服务器是否正常运行！";
  // The text points to a string literal, so the pointer is still valid when the bridge runs the
  // call later.
  bridge_.post<QSplitter>(vertical_, [&prompts, text](QSplitter&) { prompts.information(nullptr, "提示", text); });
}

// Mode 2 returns the caller's list untouched. In mode 0 an empty item path adds no folder, which
// gives an empty result; every other mode takes all publish paths.
std::vector<std::string> CMovieManager::CollectExportFiles(int mode, const std::vector<std::string>& files) const {
  if (mode == 2) return files;
  std::vector<std::string> dirs;
  if (mode == 0) {
    const std::string dir = tree_ != nullptr ? CWndMovieTree::item_path(tree_->selected_item()) : std::string();
    if (!dir.empty()) dirs.push_back(dir);
  } else if (core_.paths != nullptr) {
    core_.paths->get_publish_paths(dirs);
  }
  std::vector<std::string> out;
  if (explorer_ == nullptr) return out;
  for (const std::string& dir : dirs) {
    CWndMovieExplorer::CollectFilesUnder(dir, out);
    // The count is the running total: folders with 3 and 2 files log 3 and then 5.
    KX_LOG_DEBUG(class_logger(), "get path=" << dir << ", count=" << out.size());
  }
  return out;
}

// Does nothing before Create, as both pointers are still null.
void CMovieManager::RefreshViews() {
  if (tree_ != nullptr) tree_->Relabel();
  if (explorer_ != nullptr) {
    explorer_->EnableRefresh();
    explorer_->Relist();
  }
}
