// The report sender: one low-priority thread that, after a wait, uploads the last crash report
// named in the settings file, at most five tries per report, one per run of the host program.
// Every wait and transfer step watches the stop request; a sender that does not stop within
// 500 ms is left to end by itself (its state is shared, never freed under it).
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace crashmail {

class Send_Thread {
 public:
  // `server`: "http://host[:port]", or empty to take "ReportUrl" of the settings file.
  Send_Thread(std::string server, std::chrono::milliseconds delay);
  ~Send_Thread();

  bool start();
  // Asks the thread to stop and waits at most 500 ms for it.
  void stop();

 private:
  struct State;
  static void run(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace crashmail
