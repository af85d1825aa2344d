// The publish service running from a temporary install tree with a published directory of real
// media files (made by ffmpeg once per test program), driven the way the console drives it: one
// connection to the monitor port per request. Advert queries go to the upload port + 1.
//
// The published directory, below the tree's "media":
//   clip-a.wmv, clip-b.wmv, clip-c.rm, "season 1:2"/episode-1.rm, "season 1:2"/episode-2.wmv
// Two more clips, not yet in it, wait in the tree's "spare": extra-1.wmv, extra-2.rm.
#pragma once

#include "program_fixture.h"

#include "tests/tessera/monitor/monitor_wire_client.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace monitor_program {

using kxtest::Bytes;

// One entry of the seed list answer.
struct Seed_Item {
  std::string path;
  std::uint64_t size = 0;
  std::uint32_t bit_rate = 0;
  std::uint32_t status = 0;
  std::string url;
  std::string adverts[4];  // buffer, pause, running, text
};

// The fields of an advert query's answer; `auth` empty when none came.
struct Advert_Answer {
  std::string variable;  // the name before " = {"
  std::string auth;
  std::string adverts[4];  // StickAD, PauseAD, MarqueeAD, TextlinkAD
};

// A path item of the file and advert requests.
struct Path_Item {
  bool is_dir;
  std::string path;
};

Bytes path_items(const std::vector<Path_Item>& items);
Bytes string_list(const std::vector<std::string>& texts);

// The CID of a file computed here from its definition: SHA-1 over 20480 bytes at the start,
// at a third of the size and at the end; 40 upper-case hexadecimal digits.
std::string cid_of(const std::string& path);

// Splits a text at every occurrence of `separator`.
std::vector<std::string> split(const std::string& text, const std::string& separator);

class Published_Service : public Program_Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Starts the installed service and waits until its monitor port takes connections.
  void start_service();
  void stop_service();

  // One request on a connection of its own; the answer's payload (the answer's type id is
  // checked to be the request's + 1).
  Bytes ask(std::uint16_t type, const Bytes& payload = {});
  // The same for the requests whose answer is a bare result code: that code.
  int ask_result(std::uint16_t type, const Bytes& payload);

  std::vector<Seed_Item> seed_list(bool all, bool is_dir = false, const std::string& path = "");
  std::map<std::string, Seed_Item> seed_list_by_path();

  // GET /getAD/<cid> to the advert query port, with a Referer line unless it is empty.
  Advert_Answer advert_query(const std::string& cid, const std::string& referer = "");

  // Polls until `done` holds (true) or 30 seconds pass (false).
  static bool eventually(const std::function<bool()>& done);

  // A media file's path below the tree's media folder.
  std::string media(const std::string& rel) const { return media_ + "/" + rel; }
  // The key=value lines of a media file's ".idx" record; empty when it has none.
  std::map<std::string, std::string> index_record(const std::string& media_path) const;
  std::string record_path(const std::string& media_path, const char* extension) const;
  // Path -> the fields of its catalogue line (url mid, CID, GCID, path, size, "000", mid, length).
  std::map<std::string, std::vector<std::string>> catalogue_lines() const;
  // Paths of the publish database's rows.
  std::vector<std::string> published_rows() const;

  // The five published sample files with their play lengths in seconds.
  struct Sample {
    std::string rel;
    std::uint32_t seconds;
  };
  static const std::vector<Sample>& samples();

  std::string media_;  // the published directory
  std::string spare_;  // clips not yet published
  std::uint16_t monitor_port_ = 0;
  std::uint16_t upload_port_ = 0;  // nothing listens here; the advert queries go to + 1
  std::unique_ptr<svc::Service> service_;

  static std::string sample_dir_;  // made once per test program
};

}  // namespace monitor_program
