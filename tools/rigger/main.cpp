// rigger ENTRY [ARGUMENTS]: calls one entry point of librigger.so, as the package's maintainer
// scripts do, and prints its result (and the text it filled in). Exit code 0 when the entry
// point succeeded (ExecUntilFinish: result 1; the others: 0), 1 when it failed, 2 for a wrong
// command line. The library's messages go to standard error.
#include "tools/rigger/rigger.h"

#include "platform/logging/log.h"

#include <log4cplus/consoleappender.h>
#include <log4cplus/layout.h>

#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// How main may call one entry point: the inclusive bounds of its argument count, the result that
// means success, and the call itself. The string parameter of `call` receives the text that an
// entry point fills in; entries without such a text leave it empty.
struct Entry {
  int min_args;
  int max_args;
  int success;
  std::function<int(const std::vector<std::string>&, std::string&)> call;
};

int no_args(int (*f)()) { return f(); }

// Built once, on the first call, and returned by reference, so the iterator that main takes from
// one call can be compared with the end() of another.
const std::map<std::string, Entry>& entries() {
  static const std::map<std::string, Entry> table = [] {
    std::map<std::string, Entry> t;
    auto plain = [&](const char* name, int (*f)()) {
      // `f` is captured by value because the stored function outlives this lambda's parameters.
      t[name] = {0, 0, 0, [f](const std::vector<std::string>&, std::string&) { return no_args(f); }};
    };
    plain("start_seedhost", start_seedhost);
    plain("start_seedhostupdate", start_seedhostupdate);
    plain("stop_seedhost", stop_seedhost);
    plain("stop_seedhostupdate", stop_seedhostupdate);
    plain("un_stop_seedhost", un_stop_seedhost);
    plain("un_stop_seedhostupdate", un_stop_seedhostupdate);
    plain("unstall_seedhost", unstall_seedhost);
    plain("unstall_seedhostupdate", unstall_seedhostupdate);
    plain("un_unstall_seedhost", un_unstall_seedhost);
    plain("un_unstall_seedhostupdate", un_unstall_seedhostupdate);
    plain("Quitseedhostm", Quitseedhostm);
    plain("Quitseedhostmonitor", Quitseedhostmonitor);
    plain("FinishSetup", FinishSetup);
    // a[0] exists because main checks the argument count against min_args before it calls.
    t["install_seedhost"] = {1, 1, 0, [](const auto& a, std::string&) { return install_seedhost(a[0].c_str()); }};
    t["install_seedhostupdate"] = {1, 1, 0,
                                   [](const auto& a, std::string&) { return install_seedhostupdate(a[0].c_str()); }};
    t["QuitVod"] = {0, 0, 0, [](const auto&, std::string& out) {
                      // 260 bytes cover both needs stated in rigger.h, 8 for QuitVod and 260 for
                      // GetSetupPath. The buffer starts zeroed and is copied to `out` whatever the
                      // result is.
                      char buffer[260] = {};
                      int r = QuitVod(buffer);
                      out = buffer;
                      return r;
                    }};
    t["GetSetupPath"] = {0, 0, 0, [](const auto&, std::string& out) {
                           char buffer[260] = {};
                           int r = GetSetupPath(buffer);
                           out = buffer;
                           return r;
                         }};
    // The one entry whose success value is 1. PARAMETERS may be left out and is then passed as an
    // empty text, which splits into no words.
    t["ExecUntilFinish"] = {1, 2, 1, [](const auto& a, std::string&) {
                              return ExecUntilFinish(a[0].c_str(), a.size() > 1 ? a[1].c_str() : "");
                            }};
    t["ExecWaitHide"] = {1, 2, 0, [](const auto& a, std::string&) {
                           return ExecWaitHide(a[0].c_str(), a.size() > 1 ? a[1].c_str() : "");
                         }};
    return t;
  }();
  return table;
}

int usage() {
  std::cerr << "usage: rigger ENTRY [ARGUMENTS]\n"
               "  install_seedhost PROGRAM, install_seedhostupdate PROGRAM\n"
               "  start_seedhost[update], stop_seedhost[update], un_stop_seedhost[update],\n"
               "  unstall_seedhost[update], un_unstall_seedhost[update]\n"
               "  QuitVod, Quitseedhostm, Quitseedhostmonitor, GetSetupPath, FinishSetup\n"
               "  ExecUntilFinish PROGRAM [PARAMETERS], ExecWaitHide PROGRAM [PARAMETERS]\n"
               "exit code: 0 success, 1 failure, 2 wrong command line\n";
  return 2;
}

// The library's warnings (a window that would not close) go to standard error.
void log_to_stderr() {
  // `true` selects standard error, which keeps standard output to the result and the text, so a
  // script can read them without log lines in between.
  log4cplus::SharedAppenderPtr appender(new log4cplus::ConsoleAppender(true));
  appender->setLayout(std::make_unique<log4cplus::PatternLayout>("rigger %-5p %m%n"));
  log4cplus::Logger root = log4cplus::Logger::getRoot();
  root.addAppender(appender);
  root.setLogLevel(log4cplus::WARN_LOG_LEVEL);
}

}  // namespace

// The name and the argument count are checked before logging is set up and before anything is
// called, so a wrong command line has no effect but the usage text and exit code 2.
int main(int argc, char** argv) {
  if (argc < 2) return usage();
  auto it = entries().find(argv[1]);
  if (it == entries().end()) return usage();
  const Entry& entry = it->second;
  // With argc of at least 2 the range is valid; "rigger FinishSetup" gives an empty list.
  std::vector<std::string> args(argv + 2, argv + argc);
  if (static_cast<int>(args.size()) < entry.min_args || static_cast<int>(args.size()) > entry.max_args) return usage();
  log_to_stderr();
  std::string text;
  int result = entry.call(args, text);
  std::cout << result << "\n";
  // These two print a second line even when it is empty: a client that is too old makes QuitVod
  // print "1" and then a blank line.
  if (it->first == "QuitVod" || it->first == "GetSetupPath") std::cout << text << "\n";
  std::cout.flush();
  // Comes after the last entry call, since the entry points may still log until then.
  kxlog::shutdown();
  // The entry's own success value decides: 1 from ExecUntilFinish exits with 0, while 1 from
  // QuitVod exits with 1.
  return result == entry.success ? 0 : 1;
}
