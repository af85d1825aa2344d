// Fakes of the windows' facades: prompts that record what they were asked and answer as told,
// a modal runner that lets the test drive the dialog, and a request sink that records each
// request's id and parameter bytes and fires completions from a thread of its own, as the
// command worker does.
#pragma once

#include "lookout/ui/facades.h"

#include <QDialog>
#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct Fake_Prompts : UiPrompts {
  std::vector<QString> informations;
  std::vector<QString> questions;
  bool answer_yes = true;
  std::string folder;
  void information(QWidget*, const QString& title, const QString& text) override {
    informations.push_back(title + "|" + text);
  }
  bool yes_no(QWidget*, const QString& title, const QString& text) override {
    questions.push_back(title + "|" + text);
    return answer_yes;
  }
  std::string choose_folder(QWidget*) override { return folder; }
};

struct Fake_Modal : ModalRunner {
  // Drives the dialog as an operator would and gives its result; the default cancels.
  std::function<int(QDialog&)> drive = [](QDialog&) { return int(QDialog::Rejected); };
  std::vector<QString> shown;  // window titles, in order
  int run(QDialog& dialog) override {
    shown.push_back(dialog.windowTitle());
    return drive(dialog);
  }
};

struct Fake_Opener : Opener {
  std::vector<std::string> opened, selected;
  bool open_file(const std::string& path) override {
    opened.push_back(path);
    return true;
  }
  bool select_in_folder(const std::string& path) override {
    selected.push_back(path);
    return true;
  }
};

struct Fake_Clock : Clock {
  std::int64_t seconds = 1'700'000'000;
  std::int64_t now() const override { return seconds; }
};

// Records requests; `complete_all` fires the completions of every recorded request on a
// std::thread, as the worker would.
class Fake_Request_Sink : public RequestSink {
 public:
  struct Posted {
    std::uint32_t id;
    std::vector<std::uint8_t> bytes;
  };

  ~Fake_Request_Sink() override { join(); }

  void post(std::unique_ptr<Request> request) override {
    std::lock_guard<std::mutex> hold(lock_);
    const std::uint8_t* data = request->param.data();
    posted_.push_back({request->id, std::vector<std::uint8_t>(data, data + request->param.size())});
    pending_.push_back(std::move(request));
  }

  std::vector<Posted> posted() const {
    std::lock_guard<std::mutex> hold(lock_);
    return posted_;
  }
  std::vector<std::uint32_t> ids() const {
    std::vector<std::uint32_t> out;
    for (const Posted& p : posted()) out.push_back(p.id);
    return out;
  }

  // Fires every pending completion with `result` on another thread and waits for it.
  void complete_all(int result) {
    std::deque<std::unique_ptr<Request>> taken;
    {
      std::lock_guard<std::mutex> hold(lock_);
      taken.swap(pending_);
    }
    join();
    worker_ = std::thread([taken = std::move(taken), result] {
      for (const auto& r : taken) r->completion.fire(result);
    });
    join();
  }

 private:
  void join() {
    if (worker_.joinable()) worker_.join();
  }

  mutable std::mutex lock_;
  std::vector<Posted> posted_;
  std::deque<std::unique_ptr<Request>> pending_;
  std::thread worker_;
};

// The daemon service as the test sets it; false from query while `readable` is false.
struct Fake_Service_Control : ServiceControl {
  std::uint32_t state = 1;
  bool readable = true;
  std::vector<std::string> calls;  // "stop NAME", "start NAME"
  bool query(const std::string&, std::uint32_t& out) override {
    out = state;
    return readable;
  }
  bool start(const std::string& name) override {
    calls.push_back("start " + name);
    state = 4;
    return true;
  }
  bool stop(const std::string& name) override {
    calls.push_back("stop " + name);
    state = 1;
    return true;
  }
};

// Every fake, as the windows take them.
struct Fake_Services {
  Fake_Prompts prompts;
  Fake_Modal modal;
  Fake_Opener opener;
  Fake_Clock clock;
  Fake_Request_Sink requests;
  Fake_Service_Control service_control;
  Ui_Services services() { return Ui_Services{prompts, modal, opener, clock, requests, service_control}; }
};
