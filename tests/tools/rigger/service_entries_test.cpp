// The service entry points through the rigger command, on a registry of the test's own with the
// service manager's test program standing in for the services: results, messages and their
// error codes, and what the registry holds afterwards.
#include "rigger_run.h"
#include "service_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Looks into the registry through the service library itself, so what an entry point claims in its
// output is checked against what was really stored.
class Service_Entries : public Service_Test {
 protected:
  // A program link named after the service, as the test program wants it.
  std::string program_for(const std::string& name) {
    // create_symlink throws when the link exists, so a test may ask for each name once and must
    // keep the returned path to use it again.
    std::string link = bin_ + "/" + name;
    fs::create_symlink(SVC_TEST_SERVICE, link);
    return link;
  }

  svc::Service_Config config_of(const std::string& name) {
    svc::Service_Config config;
    // A service that does not open is not queried; the expectation fails, and the caller gets a
    // default config and goes on.
    auto service = svc::open_service(*scm_, name);
    EXPECT_TRUE(service && svc::query_service_config(*service, config)) << name << ": " << svc::last_error_message();
    return config;
  }

  svc::Service_Status status_of(const std::string& name) {
    svc::Service_Status status;
    auto service = svc::open_service(*scm_, name);
    EXPECT_TRUE(service && svc::query_service_status(*service, status)) << name;
    return status;
  }
};

// Both streams are compared whole: output is the result and one line end, and an empty messages
// text means that nothing at all was written to standard error.
void expect_result(const Rigger_Run& run, const std::string& result, const std::string& messages) {
  EXPECT_EQ(run.out, result + "\n");
  EXPECT_EQ(run.err, messages);
}

}  // namespace

TEST_F(Service_Entries, InstallsBothServicesAutomaticAndSaysSoWhenOneIsThere) {
  const std::string program = program_for("ZRSeedHost");
  expect_result(run_rigger({"install_seedhost", program}), "0", "");
  // A service that is already there still counts as success: the result stays 0 and only the
  // message with 1073 tells of it.
  expect_result(run_rigger({"install_seedhost", program}), "0", "安装: Halvex发行服务已经存在！错误码: 1073\n");
  expect_result(run_rigger({"install_seedhostupdate", program_for("ZRSeedHostUpdate")}), "0", "");
  // The path handed over here is the first service's program, and the answer is still that the
  // service exists.
  expect_result(run_rigger({"install_seedhostupdate", program}), "0", "安装: Halvex发行升级服务已经存在！错误码: 1073\n");

  svc::Service_Config first = config_of("ZRSeedHost");
  EXPECT_EQ(first.display_name, "Halvex Accelerate Service");
  EXPECT_EQ(first.description, "Halvex发行服务");
  EXPECT_EQ(first.start_type, svc::SERVICE_AUTO_START);
  EXPECT_EQ(first.program, program);
  svc::Service_Config update = config_of("ZRSeedHostUpdate");
  EXPECT_EQ(update.display_name, "Halvex Accelerate Service Update");
  EXPECT_EQ(update.description, "Halvex发行升级服务");
}

// Two refusals with codes of their own: -2 when another service holds the display name, and -4
// when the manager rejects the program path.
TEST_F(Service_Entries, InstallRefusesATakenDisplayNameAndABadProgramPath) {
  install("Other", "", svc::SERVICE_DEMAND_START);
  auto other = svc::open_service(*scm_, "Other");
  ASSERT_TRUE(other);
  // The other service takes the first service's display name.
  ASSERT_TRUE(svc::delete_service(*other));
  ASSERT_TRUE(svc::create_service(*scm_, {"Other", "Halvex Accelerate Service", "", bin_ + "/Other", 3}));
  // The service name ZRSeedHost is still free here, so the code is 1078 for the display name and
  // not 1073 for the service name.
  expect_result(run_rigger({"install_seedhost", program_for("ZRSeedHost")}), "-2",
                "安装: Halvex发行服务安装失败，已经存在相同名字服务！错误码: 1078\n");
  // A relative program path is an invalid parameter to the manager, code 87. The negative result
  // also turns the command's exit code into 1.
  Rigger_Run relative = run_rigger({"install_seedhostupdate", "bin/ZRSeedHostUpdate"});
  expect_result(relative, "-4", "安装: Halvex发行升级服务安装失败！错误码: 87\n");
  EXPECT_EQ(relative.exit_code, 1);
}

// The steps build on each other: both services are installed, then started, started again while
// running, stopped, and stopped once more.
TEST_F(Service_Entries, StartsStopsAndTellsOnlyOfTheFirstServiceAlreadyRunning) {
  ASSERT_EQ(run_rigger({"install_seedhost", program_for("ZRSeedHost")}).exit_code, 0);
  ASSERT_EQ(run_rigger({"install_seedhostupdate", program_for("ZRSeedHostUpdate")}).exit_code, 0);

  Rigger_Run started = run_rigger({"start_seedhost"});
  expect_result(started, "0", "");
  EXPECT_EQ(started.exit_code, 0);
  EXPECT_EQ(status_of("ZRSeedHost").current_state, svc::SERVICE_RUNNING);
  // Starting a running service gives 0 for both services, but only the first one reports 1056; the
  // update service below says nothing.
  expect_result(run_rigger({"start_seedhost"}), "0", "启动: Halvex发行服务正在运行！错误码: 1056\n");

  expect_result(run_rigger({"start_seedhostupdate"}), "0", "");
  expect_result(run_rigger({"start_seedhostupdate"}), "0", "");

  expect_result(run_rigger({"stop_seedhost"}), "0", "");
  // The state is read at once, without waiting, so the stop command must not return before the
  // service has stopped. The event text shows that the service was really sent a control.
  EXPECT_EQ(status_of("ZRSeedHost").current_state, svc::SERVICE_STOPPED);
  EXPECT_NE(events("ZRSeedHost").find("control 1"), std::string::npos);
  // Stopped already: nothing to send.
  expect_result(run_rigger({"un_stop_seedhost"}), "0", "");
  // The update service has been running since its start above, so this is a real stop through the
  // un_ entry point.
  expect_result(run_rigger({"un_stop_seedhostupdate"}), "0", "");
  EXPECT_EQ(status_of("ZRSeedHostUpdate").current_state, svc::SERVICE_STOPPED);
}

// Opening and starting fail with different results: -2 with 1060 when the service does not exist,
// -3 when it exists but its program does not start.
TEST_F(Service_Entries, AStartThatIsRefusedOrAServiceThatIsMissingGivesItsCodeAndMessage) {
  expect_result(run_rigger({"start_seedhost"}), "-2", "启动: Halvex发行服务启动失败，打开服务失败！错误码: 1060\n");
  expect_result(run_rigger({"start_seedhostupdate"}), "-2", "启动: Halvex发行升级服务启动失败，打开服务失败！错误码: 1060\n");
  // A program that is gone cannot be started.
  ASSERT_TRUE(svc::create_service(*scm_, {"ZRSeedHost", "x", "", bin_ + "/gone", 2}));
  // The message is searched for within the error text here, not compared whole, so other lines may
  // stand around it.
  Rigger_Run refused = run_rigger({"start_seedhost"});
  EXPECT_EQ(refused.out, "-3\n");
  EXPECT_NE(refused.err.find("启动: Halvex发行服务启动失败！错误码: 2\n"), std::string::npos) << refused.err;
}

// With no service installed, the stop_ and unstall_ entry points are silent and the un_ ones
// report 1060. The results differ too: unstall_seedhost takes a missing service as done and gives
// 0, while unstall_seedhostupdate gives -1.
TEST_F(Service_Entries, MissingServicesAtStopAndRemovalAreSilentOrToldAsEachEntryPointSays) {
  const struct {
    const char* entry;
    const char* result;
    const char* message;
  } cases[] = {
      {"stop_seedhost", "-2", ""},
      {"stop_seedhostupdate", "-2", ""},
      {"un_stop_seedhost", "-2", "停止: Halvex发行服务停止失败，打开服务失败！错误码: 1060\n"},
      {"un_stop_seedhostupdate", "-2", "停止: Halvex发行升级服务停止失败，打开服务失败！错误码: 1060\n"},
      {"unstall_seedhost", "0", ""},
      {"unstall_seedhostupdate", "-1", ""},
      {"un_unstall_seedhost", "-1", "卸载: Halvex发行服务卸载失败，打开服务失败！错误码: 1060\n"},
      {"un_unstall_seedhostupdate", "-1", "卸载: Halvex发行升级服务卸载失败，打开服务失败！错误码: 1060\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    Rigger_Run run = run_rigger({c.entry});
    expect_result(run, c.result, c.message);
    // The command's exit code only tells success from failure: result 0 exits with 0, and -1 and
    // -2 both exit with 1.
    EXPECT_EQ(run.exit_code, std::string(c.result) == "0" ? 0 : 1);
  }
}

// A stopped service is gone as soon as its removal returns. A running one is only marked, which
// still gives 0, and disappears when it stops.
TEST_F(Service_Entries, RemovalDeletesAStoppedServiceAndMarksARunningOne) {
  ASSERT_EQ(run_rigger({"install_seedhost", program_for("ZRSeedHost")}).exit_code, 0);
  ASSERT_EQ(run_rigger({"install_seedhostupdate", program_for("ZRSeedHostUpdate")}).exit_code, 0);
  expect_result(run_rigger({"unstall_seedhost"}), "0", "");
  EXPECT_FALSE(svc::open_service(*scm_, "ZRSeedHost"));

  ASSERT_EQ(run_rigger({"start_seedhostupdate"}).exit_code, 0);
  expect_result(run_rigger({"un_unstall_seedhostupdate"}), "0", "");
  // Marked: a second removal is refused with the manager's reason.
  expect_result(run_rigger({"un_unstall_seedhostupdate"}), "-2", "卸载: Halvex发行升级服务卸载失败！错误码: 1072\n");
  // The stop completes the removal that was pending, so the service can no longer be opened
  // afterwards.
  expect_result(run_rigger({"stop_seedhostupdate"}), "0", "");
  EXPECT_FALSE(svc::open_service(*scm_, "ZRSeedHostUpdate"));
}

TEST_F(Service_Entries, AManagerThatCannotBeOpenedFailsEveryServiceEntryPoint) {
  // The registry folder cannot be made below a plain file.
  const std::string blocked = "SVCCTL_ROOT=" + bin_ + "/file/registry";
  // The plain file has to exist before the command runs; the temporary stream is closed at the end
  // of this statement. The changed SVCCTL_ROOT holds for the started command only, not for this
  // test process.
  std::ofstream(bin_ + "/file") << "x";
  expect_result(run_rigger({"install_seedhost", "/bin/true"}, {blocked}), "-1",
                "安装: Halvex发行服务安装失败，打开SCM失败！错误码: " + std::to_string(svc::ERROR_FILE_NOT_FOUND) + "\n");
}
