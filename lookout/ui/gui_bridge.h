// Gui_Bridge: the one way from the core's threads (command worker, publish-progress poller,
// directory recount) to the windows. Every call made on another thread is queued to the GUI
// thread, and there reaches a window only if that window still exists, through a QPointer: a
// completion or a progress report that arrives while the console closes finds no window and
// does nothing.
//
// Made on the GUI thread before the worker starts and destroyed after every thread is joined,
// so no thread ever calls a bridge that is gone.
#pragma once

#include "lookout/core/cpp_event.h"
#include "lookout/core/seed_file_record.h"
#include "lookout/core/ui_sink.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>

class CMainDlg;

class Gui_Bridge : public QObject, public UiSink, public SeedFileManagerEvent {
 public:
  Gui_Bridge();
  ~Gui_Bridge() override;

  // GUI thread: the dialog that the core's calls go to (null: none).
  void set_dialog(CMainDlg* dialog);

  // Any thread: runs `work` on the GUI thread with `window`, if it still exists then.
  template <class Window>
  void post(QPointer<Window> window, std::function<void(Window&)> work) {
    QMetaObject::invokeMethod(
        this,
        [window, work = std::move(work)] {
          if (Window* w = window.data()) work(*w);
        },
        Qt::QueuedConnection);
  }

  // A completion for the command worker that calls `member` of `window` with the request's
  // result on the GUI thread, or nothing once the window is gone. Made on the GUI thread.
  template <class Window>
  CppEvent::delegate completion(Window* window, void (Window::*member)(int)) {
    QPointer<Window> target(window);
    return [this, target, member](int result) {
      post<Window>(target, [member, result](Window& w) { (w.*member)(result); });
    };
  }

  // UiSink, from the poller and the recount thread.
  void refresh_path_info() override;
  void update_publish_progress(const PublishProgress& progress) override;
  void sync_seed_file_info() override;
  // The seed-file manager's listener, from the worker and the poller.
  void OnSeedFileInfoUpdate() override;

 private:
  // Runs `work` on the GUI thread with the current dialog, if there is one then.
  void to_dialog(std::function<void(CMainDlg&)> work);

  QPointer<CMainDlg> dialog_;  // read and written on the GUI thread only
};
