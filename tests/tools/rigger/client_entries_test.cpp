// The desktop-client entry points through the rigger command: the version check's messages and
// results, and the setup folder from the client file, cut to the caller's 260 bytes.
#include "rigger_run.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// Keeps the client file in a temporary folder, so no result depends on a client installed on the
// machine.
class Client_Entries : public ::testing::Test {
 protected:
  // Returns the environment entry that points rigger at the file. Each call overwrites the same
  // file, so an earlier entry then leads to the new text.
  std::string client_file(const std::string& text) {
    std::string path = dir_.file("korvane_backwnd");
    std::ofstream(path) << text;
    return "RIGGER_CLIENT_FILE=" + path;
  }
  kxtest::Temp_Dir dir_;
};

}  // namespace

TEST_F(Client_Entries, QuitVodRefusesAMissingOrOldClientAndSucceedsForANewOne) {
  // A name without "=", like DISPLAY here, removes that variable from the program's environment.
  Rigger_Run missing = run_rigger({"QuitVod"}, {"RIGGER_CLIENT_FILE=" + dir_.file("none"), "DISPLAY"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out, "1\n\n");
  EXPECT_EQ(missing.err,
            "安装: 当前系统还没安装Halvex，无法安装本升级插件包,请先安装最新版本的Halvex，Halvex版本要求在5.6.2.300或以上"
            "错误码: 2\n");

  // A version with two of its four parts counts as no client at all, not as an old one.
  Rigger_Run short_version = run_rigger({"QuitVod"}, {client_file("Version=5.6\n"), "DISPLAY"});
  EXPECT_EQ(short_version.out, "1\n\n");
  EXPECT_NE(short_version.err.find("当前系统还没安装Halvex"), std::string::npos) << short_version.err;

  Rigger_Run old = run_rigger({"QuitVod"}, {client_file("Version=5.6.2.299\r\nPath=/opt/k/client\r\n"), "DISPLAY"});
  EXPECT_EQ(old.exit_code, 1);
  EXPECT_EQ(old.out, "1\n\n");
  EXPECT_NE(old.err.find("安装: 您的Halvex版本太低，请先安装最新版本的Halvex，Halvex版本要求在5.6.2.300或以上错误码: "),
            std::string::npos)
      << old.err;

  // Without a display no client window runs and no player is there to ask.
  Rigger_Run fresh = run_rigger({"QuitVod"}, {client_file("# client\nVersion=6.0.0.0\n"), "DISPLAY"});
  EXPECT_EQ(fresh.exit_code, 0);
  EXPECT_EQ(fresh.out, "0\nsucceed\n");
  EXPECT_EQ(fresh.err, "");
}

TEST_F(Client_Entries, SetupPathIsTheClientFolderOrTheProgramFolderCutTo259Bytes) {
  Rigger_Run client = run_rigger({"GetSetupPath"}, {client_file("Version=5.6.2.300\nPath=/opt/korvane/bin/client\n")});
  // The last part of the path, the client program itself, is replaced by "Program".
  EXPECT_EQ(client.out, "0\n/opt/korvane/bin/Program\n");

  Rigger_Run none = run_rigger({"GetSetupPath"}, {"RIGGER_CLIENT_FILE=" + dir_.file("none")});
  EXPECT_EQ(none.out, "0\n/opt/Program\n");

  // The folder is 400 characters long, so the cut at 259, which leaves one of the 260 bytes for
  // the terminating zero, falls inside it and "/Program" is lost completely.
  const std::string long_folder = "/" + std::string(399, 'p');
  Rigger_Run long_path = run_rigger({"GetSetupPath"}, {client_file("Path=" + long_folder + "/client\n")});
  EXPECT_EQ(long_path.exit_code, 0);
  EXPECT_EQ(long_path.out, "0\n" + long_folder.substr(0, 259) + "\n");
}

TEST_F(Client_Entries, FinishSetupDoesNothingAndAWrongCommandLineIsRefused) {
  EXPECT_EQ(run_rigger({"FinishSetup"}).out, "0\n");
  EXPECT_EQ(run_rigger({}).exit_code, 2);
  EXPECT_EQ(run_rigger({"NoSuchEntry"}).exit_code, 2);
  // A known entry given without its arguments is refused like an unknown one.
  EXPECT_EQ(run_rigger({"install_seedhost"}).exit_code, 2);
}
