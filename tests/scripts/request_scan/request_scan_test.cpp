// scripts/request-scan as an operator runs it against the running publish service: directories
// it must refuse before asking, and scans it follows to the end with the published count.
#include "program_fixture.h"

#include "tests/support/wait_for.h"
#include "tests/tessera/catalogue_support/test_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

using namespace svc;

namespace {

namespace fs = std::filesystem;

std::string read(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Published lines (mid 1) of the catalogue file: url mid {|} CID {|} GCID {|} path {|} size
// {|} 000 {|} mid {|} play length.
int published_lines(const std::string& catalogue) {
  std::istringstream in(catalogue);
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    for (std::size_t at = 0;;) {
      const std::size_t next = line.find("{|}", at);
      f.push_back(line.substr(at, next == std::string::npos ? std::string::npos : next - at));
      if (next == std::string::npos) break;
      at = next + 3;
    }
    if (f.size() >= 7 && f[6] == "1") ++n;
  }
  return n;
}

class Request_Scan : public Program_Test {
 protected:
  void SetUp() override {
    Program_Test::SetUp();
    port_ = kxtest::closed_port();
    write("conf/seedhost.conf", "# test settings\nreport.domain=127.0.0.1\nsystem.file.path=../sysfile/\n"
                                "seedhost.monitor.port=" + std::to_string(port_) + "\n");
    ASSERT_EQ(tessera("-i").exit_code, 0);
    // Root reads every directory: the service runs without the capabilities that allow it, so
    // that a directory of mode 000 is as unreadable to it as to any other user.
    const std::string drop = ::geteuid() == 0 ? "setpriv --bounding-set -dac_override,-dac_read_search " : "";
    Run run = run_command(drop + SVCCTL_PROGRAM + " start QUMAPublishService");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    service_ = publish_service();
  }

  // Runs the script from the tree's folder (relative paths are taken from there).
  Run request_scan(const std::string& args) {
    return run_command("cd " + tree_ + " && " + KX_SOURCE_DIR + "/scripts/request-scan --port " +
                       std::to_string(port_) + " " + args);
  }

  unsigned short port_ = 0;
  std::unique_ptr<Service> service_;
};

}  // namespace

TEST_F(Request_Scan, RefusesWhatTheServiceCannotReadAndFollowsAScanToItsCount) {
  fs::create_directories(tree_ + "/empty");
  fs::create_directories(tree_ + "/closed");
  ::chmod((tree_ + "/closed").c_str(), 0);
  std::ofstream(tree_ + "/plain") << "not a directory\n";
  const std::string media = tree_ + "/media";
  fs::create_directories(media + "/series");
  catalogue_test::make_test_file(media + "/a.rm", 300000, 1);
  catalogue_test::make_test_file(media + "/series/b.wmv", 400000, 2);
  catalogue_test::make_test_file(media + "/small.rm", 1000, 3);       // below the least size
  catalogue_test::make_test_file(media + "/notes.txt", 300000, 4);    // no media extension

  struct Case {
    std::string args;
    int exit_code;
    std::string output;  // found in what it printed
  } cases[] = {
      {"missing", 1, "request-scan: " + tree_ + "/missing does not exist; nothing was asked"},
      {"plain", 1, tree_ + "/plain is not a directory; nothing was asked"},
      {"closed", 1, "the publish service cannot read " + tree_ + "/closed"},
      {"'empty;missing'", 1, tree_ + "/missing does not exist"},
      {"--no-wait empty", 0, "scan of " + tree_ + "/empty requested\n"},
      {"empty", 0, "scan done: 0 published, 0 in the catalogue\n"},
      {"media", 0, "scan of " + media + " requested\n"},
      {media, 0, "scan done: 2 published, 2 in the catalogue\n"},
  };
  for (const Case& c : cases) {
    Run run = request_scan(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.args << "\n" << run.output;
    EXPECT_NE(run.output.find(c.output), std::string::npos) << c.args << "\n" << run.output;
    if (c.exit_code != 0) {
      EXPECT_EQ(run.output.find("requested"), std::string::npos) << c.args << "\n" << run.output;
    }
  }
  ::chmod((tree_ + "/closed").c_str(), 0755);

  // The count printed is the catalogue's, once the service has saved it.
  Run run = request_scan("media");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(run.output, m, std::regex("scan done: ([0-9]+) published"))) << run.output;
  EXPECT_TRUE(kxtest::wait_for([&] { return published_lines(read(tree_ + "/dat/seedfiles.dat")) == std::stoi(m[1]); },
                               std::chrono::seconds(20)))
      << run.output << read(tree_ + "/dat/seedfiles.dat");
  // Without a terminal it prints plain lines: the files as the scan takes them.
  EXPECT_EQ(run.output.find('\r'), std::string::npos);
}

TEST_F(Request_Scan, ShowsTheFilesOfAScanThatHashes) {
  const std::string media = tree_ + "/media";
  fs::create_directories(media);
  for (int i = 0; i < 3; ++i)
    catalogue_test::make_test_file(media + "/clip-" + std::to_string(i) + ".rm", 3 << 20, static_cast<std::uint32_t>(i));
  Run run = request_scan(media);
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("scan done: 3 published, 3 in the catalogue\n"), std::string::npos) << run.output;
  // The service logs each hash as it starts, with its place in the scan.
  EXPECT_TRUE(kxtest::wait_for([&] { return log().find("hashing file 3 of 3: " + media + "/clip-2.rm") != std::string::npos; },
                               std::chrono::seconds(10)))
      << log();
}
