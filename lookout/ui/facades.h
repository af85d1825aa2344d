// What the windows need of the desktop, the clock and the command worker, behind small
// interfaces: the program passes the real ones (desktop_facades.h), tests pass fakes that answer
// a prompt, drive a modal dialog, play a service's state or record a request.
#pragma once

#include "lookout/core/request.h"

#include <cstdint>
#include <memory>
#include <string>

class QDialog;
class QString;
class QWidget;

// Modal message boxes and the folder picker.
class UiPrompts {
 public:
  virtual ~UiPrompts() = default;
  virtual void information(QWidget* owner, const QString& title, const QString& text) = 0;
  // True for Yes.
  virtual bool yes_no(QWidget* owner, const QString& title, const QString& text) = 0;
  // The chosen folder's path; empty when the operator cancels.
  virtual std::string choose_folder(QWidget* owner) = 0;
};

// Runs a dialog modally and gives its result (QDialog::Accepted, Rejected or a done() code).
class ModalRunner {
 public:
  virtual ~ModalRunner() = default;
  virtual int run(QDialog& dialog) = 0;
};

// Files and folders shown by the desktop.
class Opener {
 public:
  virtual ~Opener() = default;
  // Opens a file in the desktop's application for it (exported lists in a text editor).
  virtual bool open_file(const std::string& path) = 0;
  // Shows the file selected in the file manager; false when nothing could be opened.
  virtual bool select_in_folder(const std::string& path) = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since 1970-01-01 UTC.
  virtual std::int64_t now() const = 0;
};

// Where the windows post their requests: the command worker's queue.
class RequestSink {
 public:
  virtual ~RequestSink() = default;
  // Any thread; the completion fires once the worker has served the request.
  virtual void post(std::unique_ptr<Request> request) = 0;
};

// The service manager as the main dialog uses it, by service name; each call waits as the
// core's service control does.
class ServiceControl {
 public:
  virtual ~ServiceControl() = default;
  // True when the state was read (1 stopped ... 4 running).
  virtual bool query(const std::string& name, std::uint32_t& state) = 0;
  virtual bool start(const std::string& name) = 0;
  virtual bool stop(const std::string& name) = 0;
};

// The set the windows are built with.
struct Ui_Services {
  UiPrompts& prompts;
  ModalRunner& modal;
  Opener& opener;
  Clock& clock;
  RequestSink& requests;
  ServiceControl& service_control;
};
