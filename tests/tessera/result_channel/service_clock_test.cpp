// The service clock on a real event loop, and what start-up settles for uploads and reports.
#include "tessera/core/seed_host_app.h"
#include "tessera/core/report_server_address.h"
#include "tessera/core/service/publish_service.h"
#include "tessera/core/service/time_update_handler.h"
#include "tessera/core/service/upload_globals.h"

#include "platform/proactor/proactor.h"
#include "tests/tessera/result_channel/settings_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using result_channel_test::load_settings;

}  // namespace

TEST(TimeUpdateHandler, KeepsTheApplicationClockCurrentWhileTheLoopRuns) {
  SeedHostApp app;
  proactor::Proactor loop;
  const std::int64_t before = app.now();
  // Constructing the handler with the loop is all the set-up there is; the clock then advances
  // only while the loop runs.
  TimeUpdateHandler clock(app, &loop);
  EXPECT_EQ(app.now(), before);  // nothing before the first second
  // Two and a half seconds leaves room for more than one update, while the check below asks for
  // just one second of progress, so a late timer does not fail the test.
  ACE_Time_Value run(2, 500000);
  loop.run_event_loop(run);
  EXPECT_GE(app.now(), before + 1);
  // The clock may lag behind the system time but must not run ahead of it; the comparison also
  // shows that it counts whole seconds since the epoch.
  EXPECT_LE(app.now(), static_cast<std::int64_t>(std::time(nullptr)));
}

TEST(UploadGlobals, PolicyAndListCapacitiesComeFromTheMainSettingsWithTheirDefaults) {
  struct Case {
    const char* settings;
    // The capacities are unsigned, so the refused list's setting of -5 has to become 0; converted
    // directly, it would wrap to 4294967291.
    std::uint32_t nattypes, recent, refused;
    int max_connections, little_kb, nat2nonat;
    bool speedup;
  } cases[] = {
      {"", 2048, 5120, 4096, 4000, 2048, 80, true},
      {"seedhost.peer.nattype.list.capacity=10\nseedhost.recent.peers.LRU.list.capacity=20\n"
       "seedhost.refused.peers.LRU.list.capacity=-5\nseedhost.upload.policy.max.connections=7\n"
       "seedhost.little.file.ubound.kb=64\nseedhost.upload.policy.nat2nonat.percent=55\n"
       "seedhost.upload.policy.speedup.mode.enabled=0\n",
       10, 20, 0, 7, 64, 55, false},
  };
  // The second row changes each setting it names away from its default, so a value read from the
  // wrong key or not read at all shows up.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    SeedHostApp app;
    load_settings(app, c.settings);

    Upload_Globals globals = make_upload_globals(app);
    EXPECT_EQ(globals.peer_nattypes->capacity(), c.nattypes);
    EXPECT_EQ(globals.recent_peers->capacity(), c.recent);
    EXPECT_EQ(globals.refused_peers->capacity(), c.refused);
    EXPECT_EQ(globals.upload_policy->max_connections(), c.max_connections);
    EXPECT_EQ(globals.upload_policy->little_file_ubound_kb(), c.little_kb);
    EXPECT_EQ(globals.upload_policy->nat2nonat_percent(), c.nat2nonat);
    EXPECT_EQ(globals.upload_policy->speedup_mode_enabled(), c.speedup);
    // Neither row sets this bound, so 50 is its default and must not move when the neighbouring
    // settings change.
    EXPECT_EQ(globals.upload_policy->big_file_lbound_mb(), 50);
  }
}

TEST(PublishService, ReportServerAddressIsTheResolvedHostElseOnlyAFallbackTheOperatorSet) {
  // Reads the real configuration file from the source tree, so adding a fallback address to it
  // would fail the last case.
  const std::string shipped = std::string(KX_SOURCE_DIR) + "/tessera/conf/seedhost.conf";
  std::ifstream in(shipped);
  const std::string shipped_text(std::istreambuf_iterator<char>(in), {});
  struct Case {
    const char* name;
    std::string settings;
    const char* address;
  } cases[] = {
      {"dotted host", "report.domain=127.0.0.1\n", "127.0.0.1"},
      {"host name", "report.domain=localhost\nreport.fallback.ip=127.0.0.9\n", "127.0.0.1"},
      // An empty host resolves to nothing without asking a name server.
      {"unresolved host, fallback set", "report.domain=\nreport.fallback.ip=127.0.0.9\n", "127.0.0.9"},
      {"unresolved host, no fallback", "report.domain=\n", ""},
      // As shipped, nothing is reported to an address that no operator chose (the first line of
      // a key wins: the host is left unresolved as above).
      {"shipped settings", "report.domain=\n" + shipped_text, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SeedHostApp app;
    load_settings(app, c.settings);
    // The address is built from the loaded settings and resolved through wait, the same call that
    // the report thread's tests use to check the fallback.
    EXPECT_EQ(Report_Server_Address::from(app).wait([] { return false; }), c.address);
  }
}
