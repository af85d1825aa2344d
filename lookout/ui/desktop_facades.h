// The facades as the running console uses them: Qt's message boxes and folder dialog, exec(),
// the desktop's file manager, the system clock and the command worker's queue.
#pragma once

#include "lookout/ui/facades.h"
#include "platform/logging/log.h"

class RequestCmdList;

class Qt_Ui_Prompts : public UiPrompts {
 public:
  void information(QWidget* owner, const QString& title, const QString& text) override;
  bool yes_no(QWidget* owner, const QString& title, const QString& text) override;
  std::string choose_folder(QWidget* owner) override;
};

class Exec_Modal_Runner : public ModalRunner {
 public:
  int run(QDialog& dialog) override;
};

class Desktop_Opener : public Opener {
 public:
  KX_CLASS_LOGGER("global")
  bool open_file(const std::string& path) override;
  bool select_in_folder(const std::string& path) override;
};

class System_Clock : public Clock {
 public:
  std::int64_t now() const override;
};

class Worker_Request_Sink : public RequestSink {
 public:
  explicit Worker_Request_Sink(RequestCmdList& worker) : worker_(worker) {}
  void post(std::unique_ptr<Request> request) override;

 private:
  RequestCmdList& worker_;
};

// The core's service control, quiet (verbose false).
class Core_Service_Control : public ServiceControl {
 public:
  bool query(const std::string& name, std::uint32_t& state) override;
  bool start(const std::string& name) override;
  bool stop(const std::string& name) override;
};

// The folder picker ("Select a folder", folders only); empty on cancel.
std::string browse_for_folder(QWidget* owner);
// Asks the desktop's file manager over D-Bus to show the file selected
// (org.freedesktop.FileManager1.ShowItems); without one, opens the file's folder. False when
// neither worked.
bool open_folder_and_select(const std::string& path);
