/*
 * Turns the core's notifications into calls on the main dialog. Each override wraps one dialog
 * method in a closure and gives it to to_dialog, which queues it for the GUI event loop and
 * returns without waiting for it to run.
 */
#include "lookout/ui/gui_bridge.h"

#include "lookout/ui/main_dialog.h"

Gui_Bridge::Gui_Bridge() = default;
Gui_Bridge::~Gui_Bridge() = default;

void Gui_Bridge::set_dialog(CMainDlg* dialog) { dialog_ = dialog; }

void Gui_Bridge::to_dialog(std::function<void(CMainDlg&)> work) {
  // The dialog is looked up when the call runs on the GUI thread, never on the calling thread.
  QMetaObject::invokeMethod(
      this,
      [this, work = std::move(work)] {
        if (CMainDlg* dialog = dialog_.data()) work(*dialog);
      },
      Qt::QueuedConnection);
}

void Gui_Bridge::refresh_path_info() {
  to_dialog([](CMainDlg& dialog) { dialog.RefreshPathInfo(); });
}

void Gui_Bridge::update_publish_progress(const PublishProgress& progress) {
  // The progress is captured by value, because the closure runs after this call has returned and
  // the caller's object may be gone by then.
  to_dialog([progress](CMainDlg& dialog) {
    dialog.UpdatePublishProgress(progress.state, progress.total_file_num, progress.total_pubedfile_num,
                                 progress.file_num, progress.cur_file_idx, progress.last_name);
  });
}

void Gui_Bridge::sync_seed_file_info() {
  to_dialog([](CMainDlg& dialog) { dialog.SyncSeedFileInfo(); });
}

void Gui_Bridge::OnSeedFileInfoUpdate() {
  to_dialog([](CMainDlg& dialog) { dialog.OnSeedFileInfoUpdate(); });
}
