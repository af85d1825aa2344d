/*
 * Checks how the settings of a firewall check are gathered from configuration files, and that a
 * check run from such a file leaves its result in two places. The tests write their files into the
 * install tree first, because the settings are read through paths relative to the working
 * directory. The first test just builds the check; the second runs it against a `Checker_Peer` on
 * a loopback port.
 */
#include "tessera/core/admin_svr_conf.h"
#include "tessera/core/seed_host_app.h"
#include "tessera/hub/check_firewall.h"
#include "tests/tessera/config/install_tree.h"
#include "tests/tessera/reachability/checker_peer.h"

#include <sstream>

namespace {

using Startup_Check_Test = Install_Tree;

}  // namespace

TEST_F(Startup_Check_Test, SettingsComeFromTheApplicationAndTheCheckerFile) {
  struct Case {
    const char* seedhost_conf;
    const char* vod_host;
  } cases[] = {
      {"seedhost.vodurl.host=vod.example.org\n", "vod.example.org"},
      {"# no vod host\n", "266.266.266.266"},
  };
  write("dat/monitor.dat", "seedhost.cdn.bind.port=9090\n");
  write("conf/adminsvr.conf", "admin.monitor=127.0.0.1\nadmin.monitor.port=20555\n");
  for (const auto& c : cases) {
    write("conf/seedhost.conf", c.seedhost_conf);
    // A fresh application per case, so the host loaded in the first cannot hide the missing key in
    // the second, which must give 266.266.266.266.
    SeedHostApp app;
    app.load_monitor_config();
    app.set_config_file_name("../conf/seedhost.conf");
    ASSERT_TRUE(app.load_conf());
    app.init_upload_bind();
    AdminSvrConf endpoint("../conf/adminsvr.conf");
    const Reachability_Check check = reachability_check_of(endpoint, app, [] { return false; });
    EXPECT_EQ(check.checker_address, "127.0.0.1");
    EXPECT_EQ(check.checker_port, 20555);
    EXPECT_EQ(check.vod_host, c.vod_host);
    EXPECT_EQ(check.upload_port, 9090);
    EXPECT_EQ(check.state_file, "../stat/checkfilewall.info");
  }
}

TEST_F(Startup_Check_Test, StateLandsInTheStatFolderAndTheResultWord) {
  std::filesystem::create_directories(root_ / "stat");
  Checker_Peer checker;
  // Written after the checker is up, since its port is not known before.
  write("conf/adminsvr.conf", "admin.monitor=127.0.0.1\nadmin.monitor.port=" + std::to_string(checker.port()) + "\n");
  AdminSvrConf endpoint("../conf/adminsvr.conf");
  EXPECT_EQ(checkFireWall(endpoint), reachability::state_sent);
  EXPECT_EQ(endpoint.get_result(), 1u);
  std::ifstream in(root_ / "stat" / "checkfilewall.info");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "firewallstate=1\n");
}
