/*
 * Runs the publish service for the tests and gives them two views of it: what it answers over the
 * monitor port and what it leaves on disk. The clips are made once per suite, and SetUp copies
 * them into the test's tree, writes the settings, starts the service and waits until the whole
 * directory is listed as published. Requests go through ask, whose answers seed_list and
 * ask_result decode, while index_record, catalogue_lines and published_rows read the files without
 * the service. SetUp relies on sample_dir_, so the media must be made first.
 */
#include "published_service.h"

#include "platform/service/service_manager.h"
#include "tests/support/sqlite_file.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using kxtest::concat;
using kxtest::counted;
using kxtest::le;

namespace monitor_program {

std::string Published_Service::sample_dir_;

namespace {

// A file that cannot be opened reads as empty text, so index_record gives no keys for a missing
// record.
std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// Ffmpeg clips of other lengths than the samples, so their CIDs differ from all of them.
bool make_spare_clips(const std::string& dir) {
  fs::create_directories(dir);
  // Ends in the middle of an argument: each command adds its own length, 10 and 13 seconds against
  // the samples' 9, 11 and 12.
  const std::string ff = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=duration=";
  const std::string wmv = ff + "10:size=320x240:rate=15 -f lavfi -i sine=duration=10:sample_rate=22050 "
                               "-c:v wmv2 -b:v 300k -c:a wmav2 -b:a 64k " + quoted(dir + "/extra-1.wmv");
  const std::string rm = ff + "13:size=320x240:rate=15 -f lavfi -i sine=duration=13:sample_rate=8000 "
                              "-c:v rv10 -b:v 150k -c:a real_144 -ac 1 -ar 8000 " + quoted(dir + "/extra-2.rm");
  return std::system(wmv.c_str()) == 0 && std::system(rm.c_str()) == 0;
}

// Three distinct free ports on 127.0.0.1, the third with a free port just below it.
void free_ports(std::uint16_t& monitor, std::uint16_t& query, std::uint16_t& transfer) {
  // The port below query becomes the upload port, so it may not be one of the other two. With
  // monitor 40000 and query 40001 the upload port would be 40000, and all three are drawn again.
  do {
    monitor = kxtest::closed_port();
    query = kxtest::closed_port();
    transfer = kxtest::closed_port();
  } while (monitor == query || monitor == transfer || query == transfer || query - 1 == monitor ||
           query - 1 == transfer || query < 2);
}

}  // namespace

Bytes path_items(const std::vector<Path_Item>& items) {
  Bytes out = le(items.size(), 4);
  for (const Path_Item& item : items) out = concat({out, le(item.is_dir ? 1 : 0, 1), counted(item.path)});
  return out;
}

Bytes string_list(const std::vector<std::string>& texts) {
  Bytes out = le(texts.size(), 4);
  for (const std::string& text : texts) out = concat({out, counted(text)});
  return out;
}

std::string cid_of(const std::string& path) {
  const std::string bytes = read(path);
  const std::size_t size = bytes.size();
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha1(), nullptr);
  auto add = [&](std::size_t at) {
    // A block is cut at the end of the file, and blocks may overlap. For 30000 bytes the hash
    // takes 0 to 20480, 10000 to 30000 and 9520 to 30000.
    if (at <= size) EVP_DigestUpdate(context, bytes.data() + at, std::min<std::size_t>(20480, size - at));
  };
  add(0);
  add(size / 3);
  // Below 20480 bytes the unsigned subtraction would wrap, so a short file adds two blocks only:
  // 9000 bytes give 0 to 9000 and 3000 to 9000.
  if (size >= 20480) add(size - 20480);
  unsigned char digest[20];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, digest, &length);
  EVP_MD_CTX_free(context);
  return kxtest::hex(digest, sizeof digest);
}

std::vector<std::string> split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  // Each separator found gives one more part, so "a{|}{|}b" becomes a, an empty part and b, and an
  // empty text gives one empty part. The separator must not be empty, or the position would never
  // move on.
  for (std::size_t at = 0;;) {
    std::size_t next = text.find(separator, at);
    parts.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (next == std::string::npos) return parts;
    at = next + separator.size();
  }
}

const std::vector<Published_Service::Sample>& Published_Service::samples() {
  static const std::vector<Sample> all = {{"clip-a.wmv", 9},
                                          {"clip-b.wmv", 9},
                                          {"clip-c.rm", 11},
                                          {"season 1:2/episode-1.rm", 12},
                                          {"season 1:2/episode-2.wmv", 9}};
  return all;
}

void Published_Service::SetUpTestSuite() {
  char pattern[] = "/tmp/kx-monitor-media-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return;
  const std::string dir = pattern;
  const std::string script = std::string(KX_SOURCE_DIR) + "/scripts/make-sample-media";
  // Both sets of clips are needed; if either fails, the directory goes and sample_dir_ stays
  // empty, which makes each SetUp fail with a message instead of running on partial media.
  if (std::system((quoted(script) + " " + quoted(dir + "/sample") + " >/dev/null").c_str()) != 0 ||
      !make_spare_clips(dir + "/spare")) {
    fs::remove_all(dir);
    return;
  }
  sample_dir_ = dir;
}

void Published_Service::TearDownTestSuite() {
  if (!sample_dir_.empty()) fs::remove_all(sample_dir_);
  sample_dir_.clear();
}

void Published_Service::SetUp() {
  Program_Test::SetUp();
  ASSERT_FALSE(sample_dir_.empty()) << "ffmpeg could not make the sample media";
  media_ = tree_ + "/media";
  spare_ = tree_ + "/spare";
  fs::create_directories(media_ + "/season 1:2");
  for (const char* name : {"clip-a.wmv", "clip-b.wmv", "clip-c.rm"}) {
    fs::copy_file(sample_dir_ + "/sample/" + name, media(name));
  }
  for (const char* name : {"episode-1.rm", "episode-2.wmv"}) {
    fs::copy_file(sample_dir_ + "/sample/series/" + name, media(std::string("season 1:2/") + name));
  }
  fs::copy(sample_dir_ + "/spare", spare_);

  std::uint16_t query_port = 0, transfer_port = 0;
  free_ports(monitor_port_, query_port, transfer_port);
  // Only the upload port goes into the settings; the advert queries are reached one above it. A
  // query port of 40001 gives 40000 here.
  upload_port_ = static_cast<std::uint16_t>(query_port - 1);
  // The resource hub refuses at once, so files published by name get ids computed from them.
  write("conf/seedhost.conf", "# test settings\nreport.domain=127.0.0.1\nsystem.file.path=../sysfile/\n"
                              "seedhost.monitor.port=" + std::to_string(monitor_port_) + "\n"
                              "transfer_listener.port=" + std::to_string(transfer_port) + "\n"
                              "seedhost.hub.resource.host=127.0.0.1\n"
                              "seedhost.hub.resource.port=" + std::to_string(kxtest::closed_port()) + "\n"
                              "seedhost.hub.command.timeout.seconds=1\n");
  write("dat/monitor.dat", "seedhost.cdn.bind.ip=127.0.0.1\n"
                           "seedhost.cdn.bind.port=" + std::to_string(upload_port_) + "\n"
                           "seedhost.advconfig.default.buffer=http://ads.example/buffer.swf\n"
                           "seedhost.advconfig.default.pause=http://ads.example/pause.jpg\n"
                           "seedhost.advconfig.default.running=running default\n"
                           "seedhost.advconfig.default.text=text default\n");
  ASSERT_EQ(tessera("-i").exit_code, 0);
  // An ASSERT inside start_service leaves just that method, so the wrapper carries the failure out
  // to SetUp.
  ASSERT_NO_FATAL_FAILURE(start_service());

  ASSERT_EQ(ask_result(123, concat({le(1, 4), counted(media_)})), 0);
  ASSERT_TRUE(eventually([&] {
    auto seeds = seed_list(true);
    // all_of holds for an empty list, so the size check is what stops this from passing too early.
    return seeds.size() == samples().size() &&
           std::all_of(seeds.begin(), seeds.end(), [](const Seed_Item& s) { return s.status == 1; });
  })) << "the sample directory was not published";
}

void Published_Service::TearDown() {
  // Empty when SetUp failed early or a test stopped the service itself.
  if (service_) stop_service();
  Program_Test::TearDown();
}

void Published_Service::start_service() {
  service_ = publish_service();
  ASSERT_TRUE(service_);
  ASSERT_TRUE(svc::start_service(*service_)) << svc::last_error_message();
  wait_for_state(*service_, svc::SERVICE_RUNNING);
  // The listener opens just after the running state is reported.
  ASSERT_TRUE(eventually([&] { return monitortest::Wire_Client(monitor_port_).connected(); }));
}

void Published_Service::stop_service() {
  svc::Service_Status status;
  ASSERT_TRUE(svc::control_service(*service_, svc::SERVICE_CONTROL_STOP, status)) << svc::last_error_message();
  EXPECT_EQ(wait_for_state(*service_, svc::SERVICE_STOPPED).win32_exit_code, 0u);
  // Dropping the handle keeps TearDown from stopping twice and lets a test call start_service
  // again.
  service_.reset();
}

// Failures are added rather than asserted, since a fatal ASSERT cannot be used in a method that
// returns a value; the caller then gets an empty payload.
Bytes Published_Service::ask(std::uint16_t type, const Bytes& payload) {
  monitortest::Wire_Client client(monitor_port_);
  if (!client.connected()) {
    ADD_FAILURE() << "the monitor port takes no connection";
    return {};
  }
  client.send(monitortest::frame(type, payload));
  auto answer = client.read_frame();
  if (!answer) {
    ADD_FAILURE() << "no answer to request " << type;
    return {};
  }
  EXPECT_EQ(answer->type, type + 1);
  return answer->payload;
}

int Published_Service::ask_result(std::uint16_t type, const Bytes& payload) {
  const Bytes answer = ask(type, payload);
  monitortest::Wire_Reader r(answer);
  const int result = r.i16();
  EXPECT_TRUE(r.at_end()) << "answer to " << type << " is " << answer.size() << " bytes";
  return result;
}

std::vector<Seed_Item> Published_Service::seed_list(bool all, bool is_dir, const std::string& path) {
  const Bytes request = all ? le(1, 1) : concat({le(0, 1), le(is_dir ? 1 : 0, 1), counted(path)});
  const Bytes answer = ask(131, request);
  monitortest::Wire_Reader r(answer);
  EXPECT_EQ(r.i16(), 0);
  // The count comes before the entries and sizes the vector; the fields must then be read in this
  // exact order, as the answer carries no names.
  std::vector<Seed_Item> items(r.u32());
  for (Seed_Item& item : items) {
    item.path = r.str();
    item.size = r.u64();
    item.bit_rate = r.u32();
    item.status = r.u32();
    item.url = r.str();
    for (std::string& advert : item.adverts) advert = r.str();
  }
  EXPECT_TRUE(r.at_end());
  return items;
}

std::map<std::string, Seed_Item> Published_Service::seed_list_by_path() {
  std::map<std::string, Seed_Item> by_path;
  for (Seed_Item& item : seed_list(true)) by_path[item.path] = item;
  return by_path;
}

Advert_Answer Published_Service::advert_query(const std::string& cid, const std::string& referer) {
  std::string request = "GET /getAD/" + cid + " HTTP/1.1\r\n";
  if (!referer.empty()) request += "Referer: " + referer + "\r\n";
  request += "\r\n";

  const std::string answer = exchange_once(static_cast<std::uint16_t>(upload_port_ + 1), request);

  Advert_Answer out;
  const std::size_t body_at = answer.find("\r\n\r\n");
  std::smatch m;
  // The checks run in this order so that body_at is known to be valid before it is used. The 4 is
  // the length of the header's end mark: in a 150 byte answer with the mark at 46, Content-Length
  // must be 100.
  if (answer.rfind("HTTP/1.1 200 OK\r\n", 0) != 0 || body_at == std::string::npos ||
      !std::regex_search(answer, m, std::regex("Content-Length: ([0-9]+)\r\n")) ||
      std::stoul(m[1]) != answer.size() - body_at - 4) {
    ADD_FAILURE() << "not an advert answer: " << answer;
    return out;
  }
  const std::string body = answer.substr(body_at + 4);
  auto field = [&](const std::string& name) {
    std::smatch f;
    return std::regex_search(body, f, std::regex("\r\n" + name + ":\"([^\"]*)\"")) ? f[1].str() : std::string();
  };
  if (std::regex_search(body, m, std::regex("^var (\\S+) = \\{\r\n"))) out.variable = m[1];
  out.auth = field("Auth");
  const char* names[] = {"StickAD", "PauseAD", "MarqueeAD", "TextlinkAD"};
  for (int i = 0; i < 4; ++i) out.adverts[i] = field(names[i]);
  return out;
}

bool Published_Service::eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The condition is tried before the clock is read, so it runs at least once; a slow call can
  // overrun the 30 seconds.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

std::string Published_Service::record_path(const std::string& media_path, const char* extension) const {
  std::string name = media_path + extension;
  // Folds the whole path into one file name: "/t/media/season 1:2/episode-1.rm" with ".idx"
  // becomes "_t_media_season 1_2_episode-1.rm.idx".
  for (char& c : name) {
    if (c == '/' || c == ':' || c == '\\') c = '_';
  }
  return tree_ + "/sysfile/" + name;
}

std::map<std::string, std::string> Published_Service::index_record(const std::string& media_path) const {
  std::map<std::string, std::string> keys;
  std::istringstream lines(read(record_path(media_path, ".idx")));
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    // Only the first '=' splits, so a value may contain more of them; a repeated key keeps its
    // last value.
    keys[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return keys;
}

std::map<std::string, std::vector<std::string>> Published_Service::catalogue_lines() const {
  std::map<std::string, std::vector<std::string>> lines;
  std::istringstream in(read(tree_ + "/dat/seedfiles.dat"));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields = split(line, "{|}");
    // Shorter lines are passed over, which lets callers read field 6, the mid, without a check.
    if (fields.size() >= 8) lines[fields[3]] = fields;
  }
  return lines;
}

std::vector<std::string> Published_Service::published_rows() const {
  std::vector<std::string> paths = kxtest::sqlite_rows(tree_ + "/dat/published", "select file_path from published_movies;");
  // Sorting fixes the order and keeps duplicates, so that callers can count a path's rows.
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace monitor_program
