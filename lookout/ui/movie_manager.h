// CMovieManager: the movie page (the first tab). It owns the page's windows (the folder tree on
// the left; the explorer above the advert pane on the right) and is the one way those windows
// post file operations and advert configurations to the command worker. Every operation is
// refused while the daemon service is stopped and while a publish is in progress, which the
// console takes to mean that the publish-progress poller runs.
//
// GUI thread, except OnConfigAdvFinsished (the command worker), which reaches the windows only
// through the bridge.
#pragma once

#include "common/c2s/c2s_items.h"
#include "lookout/ui/facades.h"
#include "platform/logging/log.h"

#include <QPointer>
#include <QSplitter>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QWidget;
class CPublishPathManager;
class CSeedFileManager;
class CWndMovieAdv;
class CWndMovieExplorer;
class CWndMovieTree;
class Gui_Bridge;

// The operation byte of request 4.
enum FileOpType : std::uint8_t { file_op_publish = 0, file_op_cancel = 3, file_op_force = 4 };

class CMovieManager {
 public:
  KX_CLASS_LOGGER("MovieManager")

  // What the page uses of the running core; a null member is simply not used.
  struct Core {
    CPublishPathManager* paths = nullptr;
    // The seed-file manager while it exists (it goes at shutdown, before the page's windows).
    std::function<CSeedFileManager*()> seeds;
    std::function<bool()> start_poller;  // false while a run is alive
    std::function<bool()> publish_idle;
  };
  // What the page asks of the main dialog.
  struct Dialog_Calls {
    // The play-URL export: mode 0 the tree's folder, 1 every folder, 2 the given files.
    std::function<void(int mode, const std::vector<std::string>& files)> export_urls;
    // After the snapshot of a folder changed: recount, then refresh every view of the counts.
    std::function<void()> refresh_path_info;
  };

  // Starts the poller: a publish that ran before the console started is followed from here.
  CMovieManager(Ui_Services services, Gui_Bridge& bridge, Core core, Dialog_Calls dialog = {});
  // Deletes the page's windows.
  ~CMovieManager();
  CMovieManager(const CMovieManager&) = delete;
  CMovieManager& operator=(const CMovieManager&) = delete;

  // Builds the page under `parent` and returns its outer widget.
  QWidget* Create(QWidget* parent);

  bool IsPublishIdle() const;

  // Behind the guards (service running, no publish in progress); `owner` owns their boxes.
  bool PublishFiles(const std::vector<PathItem>& items, QWidget* owner = nullptr);
  bool CancelPublish(const std::vector<PathItem>& items, QWidget* owner = nullptr);
  bool RepublishFiles(const std::vector<PathItem>& items, QWidget* owner = nullptr);

  // Request 4 without the guard; starts the poller. False, nothing posted, for an empty list.
  bool PostFileOp(const std::vector<PathItem>& items, FileOpType op);
  // Request 4 cancelling one folder, without the guard and without starting the poller.
  bool PostDirFileOp(const std::string& path);
  // Request 3 for the listed objects: the buffering advert, the other three sent empty.
  bool SendAdvConfigToAgent(const std::string& buffer_text, const std::vector<PathItem>& items);
  // Request 3's completion, on the command worker.
  void OnConfigAdvFinsished(int result);

  // The media files an export considers: mode 0 those below the tree's chosen folder (none
  // when the root or the add item is chosen), 1 those below every publish folder, 2 `files`.
  std::vector<std::string> CollectExportFiles(int mode, const std::vector<std::string>& files) const;

  // Recounted folders: the tree's labels and the explorer's listing.
  void RefreshViews();

  // 1 while the main dialog's poll sees the daemon service running.
  static bool service_running();

  Ui_Services& services() { return services_; }
  Gui_Bridge& bridge() { return bridge_; }
  const Core& core() const { return core_; }
  CSeedFileManager* seeds() const { return core_.seeds ? core_.seeds() : nullptr; }
  const Dialog_Calls& dialog() const { return dialog_; }
  CWndMovieTree* tree() const { return tree_; }
  CWndMovieExplorer* explorer() const { return explorer_; }
  CWndMovieAdv* advert() const { return advert_; }
  QSplitter* vertical_splitter() const { return vertical_; }
  QSplitter* horizontal_splitter() const { return horizontal_; }

  // The service and publish guard; true when the operation may go. `owner` owns the box.
  bool guard(QWidget* owner, const char* stopped_text);

 private:
  bool post_file_op(const std::vector<PathItem>& items, FileOpType op);

  Ui_Services services_;
  Gui_Bridge& bridge_;
  Core core_;
  Dialog_Calls dialog_;
  QPointer<QSplitter> vertical_;
  QSplitter* horizontal_ = nullptr;
  CWndMovieTree* tree_ = nullptr;
  CWndMovieExplorer* explorer_ = nullptr;
  CWndMovieAdv* advert_ = nullptr;
};
