// The frame's run of service objects: order, a stop that comes while they start, a start that
// fails; and the logger service with and without its property file.
#include "common/service_frame/logger_service.h"
#include "common/service_frame/service_manager.h"
#include "common/service_frame/win32_service_adaptor.h"
#include "platform/logging/log.h"
#include "platform/proactor/proactor.h"
#include "platform/service/service_types.h"
#include "tests/support/captured_ace_log.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// A service object that notes its calls and can act inside its init.
class Noting_Object : public Service_Object {
 public:
  // The notes are held by reference, so the vector has to outlive the object; the tests declare it
  // before the manager. An init_result of -1 makes the object one that cannot start.
  Noting_Object(std::string name, std::vector<std::string>& notes, int init_result = 0,
                std::function<void()> during_init = {})
      : Service_Object("x.conf"), name_(std::move(name)), notes_(notes), init_result_(init_result),
        during_init_(std::move(during_init)) {}
  // Both argument words are read without a look at argc, so the caller has to pass at least two.
  // The option itself is argv[0] here, with no program name before it, which gives notes such as
  // "a init 2 -f list.conf".
  int init(int argc, char** argv) override {
    notes_.push_back(name_ + " init " + std::to_string(argc) + " " + argv[0] + " " + argv[1]);
    // The action runs after the note and before the result is returned, so whatever it triggers
    // happens while this object is still starting.
    if (during_init_) during_init_();
    return init_result_;
  }
  int fini() override {
    notes_.push_back(name_ + " fini");
    return 0;
  }

 private:
  std::string name_;
  std::vector<std::string>& notes_;
  int init_result_;
  std::function<void()> during_init_;
};

}  // namespace

TEST(Service_Objects, AStopWhileTheObjectsStartEndsTheLoopAtOnceAndTheyStopInReverse) {
  // The proactor is one instance shared by the whole process. It is reset here so that an end left
  // by earlier code cannot finish this loop, and again at the close so that this test's own stop
  // does not leak into the next.
  proactor::Proactor::instance()->reset_event_loop();
  std::vector<std::string> notes;
  // The manager gets factories, not finished objects, and their order in the list is the start
  // order that the notes are checked against.
  Service_Manager manager("list.conf", {
      [&] { return std::make_unique<Noting_Object>("a", notes); },
      [&] {
        // The stop arrives inside the second init, before the loop has begun. It must be
        // remembered until then and must not cut the start short: "after" is still noted once b
        // has started.
        return std::make_unique<Noting_Object>("b", notes, 0, [] {
          WIN32_Service_Adaptor::instance().handle_control(svc::SERVICE_CONTROL_STOP);
        });
      },
  });
  kxtest::Captured_Ace_Log log;
  // This call runs the event loop on the test's own thread, so a stop that got lost during the
  // starts would show as a hang and not as a failed expectation.
  int result = run_service_objects(WIN32_Service_Adaptor::instance(), manager, [&] { notes.push_back("before"); },
                                   [&] { notes.push_back("after"); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(notes, (std::vector<std::string>{"before", "a init 2 -f list.conf", "b init 2 -f list.conf", "after",
                                              "b fini", "a fini"}));
  std::string text = log.text();
  EXPECT_NE(text.find("svc start\n"), std::string::npos);
  EXPECT_NE(text.find("Service control stop requested\n"), std::string::npos);
  EXPECT_NE(text.find("Shutting down\n"), std::string::npos);
  proactor::Proactor::instance()->reset_event_loop();
}

TEST(Service_Objects, AnObjectThatCannotStartStopsTheRunWithoutAnyFini) {
  std::vector<std::string> notes;
  // The failing object stands in the middle, so the notes can show both sides: c after it is never
  // initialised, and a before it, though started, gets no fini.
  Service_Manager manager("list.conf", {
      [&] { return std::make_unique<Noting_Object>("a", notes); },
      [&] { return std::make_unique<Noting_Object>("b", notes, -1); },
      [&] { return std::make_unique<Noting_Object>("c", notes); },
  });
  kxtest::Captured_Ace_Log log;
  // No before and after callbacks are given here; the run accepts their absence.
  EXPECT_EQ(run_service_objects(WIN32_Service_Adaptor::instance(), manager), -1);
  EXPECT_EQ(notes, (std::vector<std::string>{"a init 2 -f list.conf", "b init 2 -f list.conf"}));
  EXPECT_NE(log.text().find("Service_Manager::init failed.\n"), std::string::npos);
  EXPECT_EQ(log.text().find("Shutting down"), std::string::npos);
}

TEST(Logger_Service, ConfiguresLog4cplusFromTheFileTheServiceListNamesElseStaysSilent) {
  kxtest::Temp_Dir dir("kx-logger-service");
  const std::string list = dir.file("services.conf");
  const std::string properties = dir.file("prop.conf");
  const std::string log_file = dir.file("out.log");
  // The service list names the property file under the key "conf" in the section [Logger_Service],
  // and that path is expected to win over the constructor's.
  std::ofstream(list) << "[Logger_Service]\n\"conf\"=\"" << properties << "\"\n";
  std::ofstream(properties) << "log4cplus.rootLogger=DEBUG, F\nlog4cplus.appender.F=log4cplus::FileAppender\n"
                               "log4cplus.appender.F.File="
                            << log_file << "\nlog4cplus.appender.F.layout=log4cplus::SimpleLayout\n";
  // argv needs pointers to writable characters, so the words are kept in non-const strings that
  // live as long as the array.
  std::string list_word = list;
  std::string option = "-f";
  char* argv[] = {option.data(), list_word.data(), nullptr};

  kxtest::Captured_Ace_Log ace;
  {
    // The inner scope ends this object before the next one is made: instance() follows the living
    // object and is null once it is gone.
    Logger_Service missing(dir.file("absent.conf"));
    std::string other = dir.file("absent-list.conf");
    char* other_argv[] = {option.data(), other.data(), nullptr};
    EXPECT_EQ(Logger_Service::instance(), &missing);
    // A missing list and a missing property file are no failure. init still gives 0, the
    // constructor's path stays in force, and even the error level is disabled.
    EXPECT_EQ(missing.init(2, other_argv), 0);
    EXPECT_EQ(missing.property_file(), dir.file("absent.conf"));
    EXPECT_FALSE(kxlog::get("Some_Class").isEnabledFor(log4cplus::ERROR_LOG_LEVEL));
  }
  EXPECT_EQ(Logger_Service::instance(), nullptr);
  Logger_Service service("../conf/unused.conf");
  ASSERT_EQ(service.init(2, argv), 0);
  EXPECT_EQ(service.property_file(), properties);
  KX_LOG_DEBUG(kxlog::get("Some_Class"), "a debug line");
  EXPECT_EQ(service.fini(), 0);
  // Logging is shut down before the file is read back, so that the appender is finished with the
  // file and the line can be expected in it.
  kxlog::shutdown();
  std::ifstream in(log_file);
  std::string text(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(text.find("a debug line"), std::string::npos) << text;
  EXPECT_NE(ace.text().find("Logger_Service::init\n"), std::string::npos);
  EXPECT_NE(ace.text().find("Logger_Service::fini\n"), std::string::npos);
}
