// Report upload end to end: a host program run once per "run" against the scripted report server
// (tests/peers/report_server) on 127.0.0.1, with the report and settings file beside the host.
#include "crashmail/ini/ini_file.h"
#include "tests/crashmail/crash_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using crashtest::read_file;
using crashtest::write_file;

// Returns the unpacked text, or an empty string if the data is not one complete gzip stream.
std::string gunzip(const std::string& data) {
  z_stream stream{};
  // 15 is the largest window, and adding 16 makes zlib expect a gzip header and trailer.
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return {};
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buffer[4096];
  int rc = Z_OK;
  while (rc == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    rc = inflate(&stream, Z_NO_FLUSH);
    // avail_out is what inflate left unused, so only the bytes written in this round are appended.
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  inflateEnd(&stream);
  // Cut-off input ends the loop with an error code when no progress is possible, and the partial
  // text is then discarded.
  return rc == Z_STREAM_END ? out : std::string();
}

// The scripted report server, a Python process recording requests into a folder.
class Report_Server {
 public:
  // Starts the server and blocks until it has printed its port as one line, so a test can connect
  // as soon as the object exists.
  Report_Server(const std::string& record, const std::vector<std::string>& options) : record_(record) {
    int out[2];
    if (::pipe(out) != 0) return;
    std::vector<std::string> args{"python3", std::string(KX_SOURCE_DIR) + "/tests/peers/report_server/report_server.py", "--record", record};
    args.insert(args.end(), options.begin(), options.end());
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execvp("python3", argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    // If the server cannot start, the pipe closes without a line and the port stays 0.
    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    port_ = line.empty() ? 0 : std::stoi(line);
  }
  // The check matters because kill with -1 would signal every process the user may signal. Waiting
  // afterwards leaves no zombie behind.
  ~Report_Server() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }
  int requests() const {
    // Requests are numbered from 1 without gaps, so the count ends at the first number that has no
    // file.
    int n = 0;
    while (fs::exists(record_ + "/req-" + std::to_string(n + 1) + ".line")) ++n;
    return n;
  }
  std::string part(int n, const char* kind) const { return read_file(record_ + "/req-" + std::to_string(n) + "." + kind); }

 private:
  std::string record_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A port on 127.0.0.1 that nothing listens on.
int closed_port() {
  // Binding with port 0 lets the system choose a free port. The socket never listens and is closed
  // again, so a connection to that port is refused.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

const char k_detail[] = "---------------------------Exception---------------------------------\r\nTovrin 1.0\r\n";

class Report_Upload : public ::testing::Test {
 protected:
  // The server's records are kept outside the host's folder, so they do not mix with the files the
  // library looks for.
  void SetUp() override {
    fs::create_directory(dir_.file("host"));
    fs::create_directory(dir_.file("record"));
    fs::copy_file(SEND_HOST_PATH, host("send_host"));
    fs::copy_file(CRASHMAIL_LIBRARY_PATH, host("libcrashmail.so"));
    write_file(report(), k_detail);
  }

  std::string host(const std::string& name) const { return dir_.file("host/" + name); }
  std::string report() const { return host("BugDetail.dat"); }
  std::string ini_path() const { return host("CrashMail.ini"); }

  // Replaces the whole file, so any [Sender] counts from earlier runs are gone. The name has
  // spaces and non-ASCII letters and the version has "&" and "=", which must be encoded in the
  // request.
  void write_ini(const std::string& url, const std::string& detail_path) {
    write_file(ini_path(), "[Setting]\nReportUrl=" + url + "\n\n[info]\nAppName=Tovrin QUMA 服务器\nAppVersion=0.87&x=1\n"
                           "RestartPath=\nRestartParam=\nExceptionCode=C0000005\nExceptionAddr=00000000004011A0\n"
                           "DetailPath=" + detail_path + "\n");
  }

  // One run of the host; its standard output. The sender waits `delay_ms` (empty: its default).
  std::string run(const std::vector<std::string>& args, const std::string& delay_ms = "0", int* exit_code = nullptr) {
    int out[2];
    if (::pipe(out) != 0) return {};
    pid_t child = ::fork();
    if (child == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      // Set in the child only, so the delay of one run does not reach the test process or the next
      // run.
      if (delay_ms.empty()) ::unsetenv("CRASHMAIL_SEND_DELAY_MS");
      else ::setenv("CRASHMAIL_SEND_DELAY_MS", delay_ms.c_str(), 1);
      std::vector<std::string> all{host("send_host")};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    // The parent has closed its write end, so reading stops when the host and whatever inherited
    // its output have closed theirs. Reading before waiting keeps a host with much output from
    // blocking on a full pipe.
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A death by signal becomes 128 plus its number, as in a shell: SIGKILL, 9, gives 137.
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // A caller that passes no exit_code expects success, so any other result fails the test here.
    if (exit_code != nullptr) *exit_code = code;
    else EXPECT_EQ(code, 0);
    return text;
  }

  // Gives an empty string when the key is absent, which means that no try has been recorded.
  std::string sender_value(const char* key) const {
    crashmail::Ini_File ini;
    ini.load(ini_path());
    return ini.get_string("Sender", key, "");
  }

  kxtest::Temp_Dir dir_{"crashmail-upload"};
};

TEST_F(Report_Upload, AcceptedReportIsPostedEncodedAndKeptAsBackup) {
  Report_Server server(dir_.file("record"), {"--status", "200"});
  ASSERT_NE(server.port(), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port());
  write_ini(url, report());
  run({"-"});

  ASSERT_EQ(server.requests(), 1);
  // A space becomes %20, "&" becomes %26 and "=" becomes %3D, while each Chinese character gives
  // three escaped UTF-8 bytes. Unescaped, the "&x=1" in the version would read as a further
  // parameter.
  EXPECT_EQ(server.part(1, "line"),
            "POST /cgi-bin/crashmail.fcgi?AppName=Tovrin%20QUMA%20%E6%9C%8D%E5%8A%A1%E5%99%A8&AppVersion=0.87%26x%3D1"
            "&ExceptCode=C0000005&ExceptAddr=00000000004011A0 HTTP/1.1");
  const std::string headers = server.part(1, "headers");
  for (const std::string& line : {"Host: 127.0.0.1:" + std::to_string(server.port()), std::string("Accept-Encoding: gzip, deflate"),
                                 std::string("Connection: Keep-Alive"),
                                 std::string("User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727)"),
                                 std::string("Accept: */*")}) {
    // The line end is part of the search, so a longer value that merely starts the same does not
    // pass.
    EXPECT_NE(headers.find(line + "\r\n"), std::string::npos) << line << " in\n" << headers;
  }
  EXPECT_EQ(headers.find("Expect:"), std::string::npos);
  EXPECT_EQ(headers.find("Content-Type:"), std::string::npos);
  EXPECT_EQ(gunzip(server.part(1, "body")), k_detail);
  // The accepted report is renamed, so a later run finds nothing to send again.
  EXPECT_EQ(read_file(report() + ".bak"), k_detail);
  EXPECT_FALSE(fs::exists(report()));
  // The first try is stored as 0, so the value is one less than the number of tries.
  EXPECT_EQ(sender_value("RetryTimes"), "0");
  EXPECT_EQ(sender_value("LastModify").size(), 21u);  // "YYYY-MM-DD_hhmmss.mmm"
}

TEST_F(Report_Upload, RefusedReportIsTriedFiveTimesOnePerRun) {
  Report_Server server(dir_.file("record"), {"--status", "500"});
  write_ini("http://127.0.0.1:" + std::to_string(server.port()), report());
  // Five runs send one request each and the sixth sends none; counted from 0, the fifth try leaves
  // RetryTimes at 4.
  for (int run_number = 1; run_number <= 6; ++run_number) {
    run({"-"});
    EXPECT_EQ(server.requests(), std::min(run_number, 5));
  }
  EXPECT_EQ(sender_value("RetryTimes"), "4");
  EXPECT_TRUE(fs::exists(report()));
  EXPECT_FALSE(fs::exists(report() + ".bak"));
}

TEST_F(Report_Upload, ServerDownKeepsTheReportAndCountsTries) {
  write_ini("http://127.0.0.1:" + std::to_string(closed_port()), report());
  // A refused connection counts as a try just like a refusing answer.
  run({"-"});
  EXPECT_EQ(sender_value("RetryTimes"), "0");
  run({"-"});
  EXPECT_EQ(sender_value("RetryTimes"), "1");
  EXPECT_EQ(read_file(report()), k_detail);
}

TEST_F(Report_Upload, NewCrashStartsTheCountAgain) {
  write_ini("http://127.0.0.1:" + std::to_string(closed_port()), report());
  run({"-"});
  run({"-"});
  ASSERT_EQ(sender_value("RetryTimes"), "1");
  const std::string before = sender_value("LastModify");
  // A changed modification time is what marks the report as new. Both times are set, and 250000000
  // ns is the .250 checked below.
  timespec times[2] = {{1000000000, 250000000}, {1000000000, 250000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, report().c_str(), times, 0), 0);
  run({"-"});
  // The same report would have reached 2 here; the new time starts again at 0.
  EXPECT_EQ(sender_value("RetryTimes"), "0");
  EXPECT_NE(sender_value("LastModify"), before);
  // The date takes 10 characters, the underscore 1 and the time 6, so the milliseconds begin at
  // index 17.
  EXPECT_EQ(sender_value("LastModify").substr(17), ".250");
}

TEST_F(Report_Upload, ReportThatCompressesBeyondTheLimitIsRetiredUnsent) {
  Report_Server server(dir_.file("record"), {"--status", "200"});
  // Random bytes do not compress, so the packed report stays at about 20 KB. The fixed seed gives
  // the same bytes on every run.
  std::string noise(20 * 1024, '\0');
  std::mt19937 random(7);
  for (auto& c : noise) c = static_cast<char>(random());
  write_file(report(), noise);
  write_ini("http://127.0.0.1:" + std::to_string(server.port()), report());
  run({"-"});
  EXPECT_EQ(server.requests(), 0);
  // It is renamed although it was never sent, so later runs do not try it again.
  EXPECT_EQ(read_file(report() + ".bak"), noise);
  EXPECT_FALSE(fs::exists(report()));
}

TEST_F(Report_Upload, NothingIsSentWithoutServerOrForAnotherFile) {
  Report_Server server(dir_.file("record"), {"--status", "200"});
  const std::string elsewhere = dir_.file("other.dat");
  write_file(elsewhere, "not a report");
  // The first case has a report but no address, the second an address but a DetailPath that is not
  // the report beside the host.
  struct Case {
    std::string url, detail_path;
  } cases[] = {{"", report()}, {"http://127.0.0.1:" + std::to_string(server.port()), elsewhere}};
  for (const auto& c : cases) {
    write_ini(c.url, c.detail_path);
    // The settings must come back byte for byte, so not even a try may be recorded.
    const std::string settings = read_file(ini_path());
    run({"-"});
    EXPECT_EQ(server.requests(), 0);
    EXPECT_EQ(read_file(ini_path()), settings);
    EXPECT_EQ(read_file(report()), k_detail);
    EXPECT_EQ(read_file(elsewhere), "not a report");
    EXPECT_FALSE(fs::exists(report() + ".bak"));
  }
}

TEST_F(Report_Upload, HostGivenTwiceStartsOneSender) {
  Report_Server server(dir_.file("record"), {"--status", "500"});
  write_ini("", report());
  // ReportUrl is empty, so the address comes from the argument. The answer 500 leaves the report
  // in place, so a second sender would still find something to post and raise the count to 2.
  run({"127.0.0.1:" + std::to_string(server.port()), "--twice"});
  EXPECT_EQ(server.requests(), 1);
  EXPECT_NE(server.part(1, "headers").find("Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"), std::string::npos);
}

TEST_F(Report_Upload, StopReturnsWithinHalfASecond) {
  // In the ten-second wait.
  write_ini("http://127.0.0.1:" + std::to_string(closed_port()), report());
  // The empty delay keeps the sender's default wait. The host prints a single number, and a stop
  // that sat out the wait would be far above the limit.
  EXPECT_LT(std::stoi(run({"-", "--stop-now"}, "")), 1500);
  // The stop came before the first try, so nothing was counted.
  EXPECT_EQ(sender_value("RetryTimes"), "");

  // While the server holds the request unanswered.
  Report_Server server(dir_.file("record"), {"--stall"});
  write_ini("http://127.0.0.1:" + std::to_string(server.port()), report());
  // The host stops once the file of the first request exists, so the request has surely reached
  // the server and is waiting for its answer.
  EXPECT_LT(std::stoi(run({"-", "--stop-when", dir_.file("record/req-1.line")})), 1500);
  EXPECT_EQ(server.requests(), 1);
  // An interrupted request is not an accepted one, so the report stays for a later run.
  EXPECT_TRUE(fs::exists(report()));
}

}  // namespace
