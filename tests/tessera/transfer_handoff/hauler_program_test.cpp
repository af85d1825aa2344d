// The stand-in transfer program, run as the staged program, driven by the hand-off.
#include "tests/support/temp_dir.h"
#include "tests/tessera/transfer_handoff/handoff_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

// POSIX leaves this declaration to the program; passing it to posix_spawn gives the child this
// process's environment.
extern char** environ;

using namespace kxtest;

namespace {

// The staged hauler with its own log, on a free port of 127.0.0.1; ended and reaped with the
// object.
class Hauler_Program {
 public:
  // Returns only once the program has printed its port or the wait has failed; in the latter case
  // port() stays 0, which the test checks before using it.
  explicit Hauler_Program(const std::filesystem::path& dir) {
    const std::string properties = (dir / "hauler.properties").string();
    std::ofstream(properties) << "log4cplus.rootLogger=INFO, file\n"
                                 "log4cplus.appender.file=log4cplus::FileAppender\n"
                                 "log4cplus.appender.file.File=" << (dir / "hauler.log").string() << "\n"
                                 "log4cplus.appender.file.layout=log4cplus::PatternLayout\n"
                                 "log4cplus.appender.file.layout.ConversionPattern=%m%n\n";
    const std::string settings = (dir / "seedhost.conf").string();
    // The port given here is not the one used: the command line passes 0, and the real port is
    // read from the program's output.
    std::ofstream(settings) << "hauler.ip=127.0.0.1\nhauler.port=19010\n";

    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end, from which the port is read below.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string program = std::string(KX_STAGE_DIR) + "/bin/hauler";
    std::vector<std::string> args = {program, "-p", "0", "-f", settings, "-l", properties};
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must stay unchanged until the spawn.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);

    // "hauler listening on 127.0.0.1:PORT"
    std::string line;
    char c;
    pollfd p{out[0], POLLIN, 0};
    // Ends at the newline, after 20 seconds without a byte, or at end of file if the program exits
    // early. End of file can be seen only because the parent has closed its own write end.
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 20000) == 1 && ::read(out[0], &c, 1) == 1) {
      line += c;
    }
    ::close(out[0]);
    const std::string prefix = "hauler listening on 127.0.0.1:";
    EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
    // The expectation above does not stop the constructor, so the prefix is tested again before
    // stoi, which would throw on text without a number.
    if (line.rfind(prefix, 0) == 0) port_ = static_cast<std::uint16_t>(std::stoi(line.substr(prefix.size())));
  }
  ~Hauler_Program() { stop(); }

  std::uint16_t port() const { return port_; }
  // Ends the program; its exit status.
  int stop() {
    // Makes a second call harmless, as when the destructor follows the test's own stop. It also
    // matters because kill with -1 would signal every process this one may signal.
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // This is the raw waitpid status, to be read with WIFEXITED and WEXITSTATUS.
    return status;
  }

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace

TEST_F(Handoff_Test, StandInTransferProgramAnswersAndLogsEachFile) {
  const kxtest::Temp_Dir temp("kx-hauler-program");
  const std::filesystem::path& dir = temp.path();
  const std::string media = (dir / "film one.rm").string();
  std::ofstream(media) << std::string(1234, 'x');
  catalogue.add(media, 1234, 0x40);
  // The catalogue's size disagrees with the file's: the stand-in refuses.
  catalogue.add((dir / "missing.rm").string(), 999, 0x41);

  {
    Hauler_Program hauler(dir);
    ASSERT_NE(hauler.port(), 0);
    queue.try_push(order_of("10.0.0.7", 2668, 0x10, 0x40, 1234));
    // missing.rm is listed but never written to disk, so the hand-off sends the request and the
    // refusal comes from the program, as result 0.
    queue.try_push(order_of("10.0.0.9", 2669, 0x11, 0x41, 999));
    make_thread(hauler.port())->send_cmd();
    EXPECT_TRUE(log.has(log4cplus::INFO_LOG_LEVEL, "send cmd success."));
    EXPECT_TRUE(log.has(log4cplus::ERROR_LOG_LEVEL, "recv rsp cmd, status error: 0"));
    // Stopping before the log is read means the program has finished writing it. SIGTERM must lead
    // to a normal exit with 0, not to death by the signal.
    const int status = hauler.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::ifstream in(dir / "hauler.log");
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("transfer file:" + media + " cid:" + id_to_hex40(id_of(0x10).data()) +
                      " filesize:1234 to 10.0.0.7:2668"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("refused: " + (dir / "missing.rm").string() + " is not a file of 999 bytes"), std::string::npos)
      << text;
  std::filesystem::remove_all(dir);
}
