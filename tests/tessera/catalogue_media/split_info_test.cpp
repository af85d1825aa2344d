// Media inspection: real files made by ffmpeg against media_header.py, and headers built here
// byte by byte for the rules and the damaged cases.
#include "tessera/catalogue/split_info.h"
#include "tests/support/captured_log.h"
#include "tests/tessera/catalogue_support/test_files.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

using namespace catalogue_test;

namespace {

// Gives the values that media_header.py reads from the same file, as a second opinion on the
// parser. Apart from "kind", each value must be a number, or std::stoull throws. A failing script
// is reported but does not stop the caller, and looking up a key that is absent from the map with
// [] then gives 0.
std::map<std::string, std::uint64_t> python_header(const std::string& path) {
  int status = 0;
  std::string out = run_command(
      "python3 " + shell_quoted(std::string(KX_SOURCE_DIR) + "/tests/tessera/catalogue_media/media_header.py") + " " + shell_quoted(path),
      status);
  EXPECT_EQ(status, 0) << out;
  std::map<std::string, std::uint64_t> values;
  std::istringstream lines(out);
  std::string key, value;
  while (lines >> key >> value) {
    if (key != "kind") values[key] = std::stoull(value);
  }
  return values;
}

// Makes a short clip with ffmpeg; false when ffmpeg fails.
bool make_clip(const std::string& path, int seconds, const std::string& codecs) {
  std::string s = std::to_string(seconds);
  // The real_144 codec works at 8000 Hz, so the sine source has to follow the codec. Sending
  // standard error to standard output puts ffmpeg's message into the text shown on failure.
  std::string command = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=duration=" + s +
                        ":size=176x144:rate=15 -f lavfi -i sine=duration=" + s + ":sample_rate=" +
                        (codecs.find("real_144") != std::string::npos ? "8000" : "22050") + " " +
                        codecs + " " + shell_quoted(path) + " 2>&1";
  int status = 0;
  std::string out = run_command(command, status);
  EXPECT_EQ(status, 0) << out;
  return status == 0;
}

// RealMedia numbers are big-endian and ASF numbers little-endian, hence the two families of
// helpers. Shifting the bytes out makes the result independent of the host's byte order.
std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string be16(std::uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
std::string le32(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}
// Low word first, so 24 becomes 18 00 00 00 00 00 00 00 in hex.
std::string le64(std::uint64_t v) { return le32(static_cast<std::uint32_t>(v)) + le32(static_cast<std::uint32_t>(v >> 32)); }

// The size field counts the tag and itself, 8 bytes, as well as the body: a 14-byte body is stated
// as 22.
std::string chunk(const std::string& tag, const std::string& body) { return tag + be32(8 + body.size()) + body; }

// The body is 2 + 4 + 4 bytes, which makes the chunk 18 bytes long and puts the next one at offset
// 18.
std::string rmf_chunk(std::uint32_t num_headers) { return chunk(".RMF", be16(0) + be32(0) + be32(num_headers)); }

// Builds a 50-byte chunk: 8 of head, then 2 + 9 × 4 + 2 × 2 of fields. The maximum bit rate comes
// before the average and is twice as large, so a reader that takes the wrong field gives a
// different number. Neither offset is checked against the file here, which lets the tests state
// impossible ones.
std::string prop_chunk(std::uint32_t avg_bit_rate, std::uint32_t duration_ms, std::uint32_t index_offset,
                       std::uint32_t data_offset) {
  return chunk("PROP", be16(0) + be32(avg_bit_rate * 2) + be32(avg_bit_rate) + be32(1000) + be32(800) +
                           be32(50) + be32(duration_ms) + be32(0) + be32(index_offset) + be32(data_offset) +
                           be16(2) + be16(0));
}

// GUIDs of the ASF objects as they lie in the file.
const std::string kHeaderGuid("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
// The length of 16 is needed because the GUIDs hold zero bytes; without it the string would end at
// the first of them.
const std::string kFilePropertiesGuid("\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65", 16);
// Differs from the Header Object's GUID in the first byte alone, so a comparison must cover that
// byte.
const std::string kDataGuid("\x36\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
const std::string kSimpleIndexGuid("\x90\x08\x00\x33\xB1\xE5\xCF\x11\x89\xF4\x00\xA0\xC9\x03\x49\xCB", 16);

// The stated size includes the 16-byte GUID and the 8-byte size field, so an object with an empty
// body says 24, the least that is valid.
std::string object(const std::string& guid, const std::string& body) { return guid + le64(24 + body.size()) + body; }

// The defaults give a file that parses, and a test changes just the field it is about. Durations
// count units of 100 ns.
struct Asf_Layout {
  std::uint64_t stated_file_size = 0;
  std::uint64_t packets = 10;
  std::uint64_t send_duration = 50000000;  // 5 s
  std::uint32_t packet_size = 100;
  bool with_index = true;
};

// Header Object with a File Properties Object, a Data Object of the packets, a Simple Index.
std::string asf_file(const Asf_Layout& s) {
  // The body is 80 bytes and the object 104. The play duration is written 3 s longer than the send
  // duration, as it includes the preroll of 3000 ms; a bit rate worked out from the wrong one
  // would come from 8 s instead of 5 s.
  std::string fpo_body = std::string(16, 'f') + le64(s.stated_file_size) + le64(0) + le64(s.packets) +
                         le64(s.send_duration + 30000000) + le64(s.send_duration) + le64(3000) + le32(2) +
                         le32(s.packet_size) + le32(s.packet_size) + le32(64000);
  std::string fpo = object(kFilePropertiesGuid, fpo_body);
  // 30 bytes stand before the first inner object: GUID 16, size 8, object count 4 and two more.
  // With the 104 of the File Properties Object the header ends at 134.
  std::string header = kHeaderGuid + le64(30 + fpo.size()) + le32(1) + "\x01\x02" + fpo;
  // The Data Object has 50 bytes before its packets, and its size covers both: 50 + 10 × 100 =
  // 1050 by default.
  std::string data = kDataGuid + le64(50 + s.packets * s.packet_size) + std::string(16, 'd') +
                     le64(s.packets) + "\x01\x01" + std::string(s.packets * s.packet_size, 'p');
  return header + data + (s.with_index ? object(kSimpleIndexGuid, std::string(40, 'i')) : "");
}

struct Inspected {
  bool ok = false;
  SplitInfo info;
};

// Each call overwrites the same file, and its name has no extension, so the format can be told
// only from the content.
Inspected inspect(const Temp_Dir& dir, const std::string& content) {
  std::string path = dir.file("clip");
  write_file(path, content);
  Inspected r;
  r.ok = split_info::get_media_info(path, r.info);
  return r;
}

}  // namespace

TEST(SplitInfo, FfmpegClipsGiveTheBitRateAndLengthOfTheirHeaders) {
  Temp_Dir dir;
  const struct {
    const char* name;
    int seconds;
    const char* codecs;
  } clips[] = {
      {"a.wmv", 4, "-c:v wmv2 -b:v 300k -c:a wmav2 -b:a 64k"},
      {"b.wmv", 7, "-c:v wmv2 -b:v 500k -c:a wmav2 -b:a 64k"},
      {"c.wmv", 13, "-c:v wmv2 -b:v 1000k -c:a wmav2 -b:a 48k"},
      {"d.rm", 3, "-c:v rv10 -b:v 150k -c:a real_144 -ac 1"},
      {"e.rm", 5, "-c:v rv20 -b:v 200k -c:a real_144 -ac 1"},
      {"f.rm", 12, "-c:v rv20 -b:v 400k -c:a real_144 -ac 1"},  // over 10 s: rate from size and length
  };
  for (const auto& clip : clips) {
    SCOPED_TRACE(clip.name);
    std::string path = dir.file(clip.name);
    ASSERT_TRUE(make_clip(path, clip.seconds, clip.codecs));
    auto expected = python_header(path);
    SplitInfo info;
    ASSERT_TRUE(split_info::get_media_info(path, info));
    EXPECT_EQ(info.file_size, expected["file_size"]);
    EXPECT_EQ(info.bit_rate, expected["bit_rate"]);
    EXPECT_EQ(info.header_size, expected["header_size"]);
    EXPECT_EQ(info.tail_size, expected["tail_size"]);
    EXPECT_EQ(info.data_end, expected["data_end"]);
    EXPECT_EQ(info.packet_size, expected["packet_size"]);
    EXPECT_EQ(info.packet_count, expected["packet_count"]);
    // Guards the division below, since a successful result may carry a bit rate of 0.
    ASSERT_GT(info.bit_rate, 0u);
    // The play length the callers derive is the clip's length, give or take a second.
    std::int64_t length = static_cast<std::int64_t>(info.file_size * 8 / info.bit_rate);
    EXPECT_NEAR(length, clip.seconds, 1);
  }
}

TEST(SplitInfo, RealMediaBitRateAndIndexRules) {
  Temp_Dir dir;
  auto padded = [](std::string head, std::size_t size) {
    head.resize(size, 'x');
    return head;
  };
  // The count tells the reader to walk two chunks after .RMF, here PROP and CONT.
  const std::string header = rmf_chunk(2);
  // PROP at 18 (50 bytes), then a 22-byte CONT; data starts at 90.
  const std::string cont = chunk("CONT", std::string(14, 'c'));
  {
    SCOPED_TRACE("over 10 s: size / seconds × 8, whatever avg_bit_rate says");
    // 5000000 bytes / 20 s = 250000, × 8 = 2000000. The index at 4999000 leaves 1000 bytes for the
    // tail.
    auto r = inspect(dir, padded(header + prop_chunk(12345, 20000, 4999000, 90) + cont, 5000000));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.info.bit_rate, 2000000u);
    EXPECT_EQ(r.info.header_size, 90u);
    EXPECT_EQ(r.info.tail_size, 1000u);
    EXPECT_EQ(r.info.data_end, 4999000u);
  }
  {
    SCOPED_TRACE("10 s or less: avg_bit_rate");
    // 10000 ms is exactly on the limit and still takes the header's rate; size and length would
    // give 5000 / 10 × 8 = 4000.
    auto r = inspect(dir, padded(header + prop_chunk(12345, 10000, 4000, 90) + cont, 5000));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.info.bit_rate, 12345u);
  }
  {
    SCOPED_TRACE("index offset 0: data to the end, no index");
    // 300000 / 30 × 8 = 80000, ten times the stated rate, so the two cannot be mixed up.
    auto r = inspect(dir, padded(header + prop_chunk(8000, 30000, 0, 90) + cont, 300000));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.info.tail_size, 0u);
    EXPECT_EQ(r.info.data_end, 300000u);
    EXPECT_EQ(r.info.bit_rate, 80000u);
  }
  {
    SCOPED_TRACE("no PROP chunk: succeeds with bit rate 0");
    // The walk ends after CONT without a length or a rate. A caller that divides by the bit rate
    // has to test for this 0 first.
    auto r = inspect(dir, padded(rmf_chunk(1) + cont, 1000));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.info.bit_rate, 0u);
    EXPECT_EQ(r.info.file_size, 1000u);
  }
}

TEST(SplitInfo, AsfSizeIndexAndBitRateRules) {
  Temp_Dir dir;
  Asf_Layout layout;
  layout.stated_file_size = 123;  // the real size wins
  std::string file = asf_file(layout);
  auto r = inspect(dir, file);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.info.file_size, file.size());
  // The division comes first and drops its remainder: the file has 134 + 1050 + 64 = 1248 bytes,
  // 1248 / 5 = 249, and × 8 gives 1992. Multiplying first would give 1996.
  EXPECT_EQ(r.info.bit_rate, file.size() / 5 * 8);
  // The 50 bytes at the start of the Data Object count as header, so this is also the offset of
  // the first packet, 184.
  EXPECT_EQ(r.info.header_size, 134u + 50u);
  EXPECT_EQ(r.info.data_end, 134u + 50u + 1000u);
  EXPECT_EQ(r.info.tail_size, 64u);  // the Simple Index Object to the end
  EXPECT_EQ(r.info.packet_size, 100u);
  EXPECT_EQ(r.info.packet_count, 10u);

  layout.with_index = false;
  file = asf_file(layout);
  r = inspect(dir, file);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.info.tail_size, file.size()) << "no index: the whole file";
}

TEST(SplitInfo, DamagedOrForeignFilesFailInBoundedTime) {
  Temp_Dir dir;
  const std::string cont = chunk("CONT", std::string(14, 'c'));
  const std::string good_rm = rmf_chunk(2) + prop_chunk(8000, 5000, 0, 90) + cont + std::string(100, 'x');
  Asf_Layout short_send;
  // One unit below a second, which is 10000000 units of 100 ns.
  short_send.send_duration = 9999999;
  Asf_Layout no_packet_size;
  no_packet_size.packet_size = 0;
  const std::string good_asf = asf_file(Asf_Layout{});
  std::string tiny_object_asf = good_asf;
  // The object starts at 30 and its size follows the 16-byte GUID. The new value is as long as the
  // old, so the other bytes keep their places; 23 is one less than the object's own head.
  tiny_object_asf.replace(30 + 16, 8, le64(23));  // File Properties Object of 23 bytes
  // The count promises over four billion objects, and 5000 unknown ones of 24 bytes follow. The
  // reader must give up by itself instead of trusting the count.
  std::string endless_asf = kHeaderGuid + le64(30) + le32(0xFFFFFFFF) + "\x01\x02";
  for (int i = 0; i < 5000; ++i) endless_asf += object(std::string(16, 'z'), "");
  // The same trap for RealMedia, with 5000 chunks of 8 bytes, none of them a PROP.
  std::string endless_rm = rmf_chunk(0xFFFFFFFF);
  for (int i = 0; i < 5000; ++i) endless_rm += chunk("JUNK", "");

  // The RealMedia cuts fall at 12, within the 18 bytes of .RMF, and at 40, within the PROP that
  // runs from 18 to 68. The ASF cut at 60 falls within the File Properties Object, which runs from
  // 30 to 134.
  const struct {
    const char* what;
    std::string content;
  } cases[] = {
      {"neither GUID nor .RMF", "RIFF....AVI LIST" + std::string(100, 0)},
      {"empty", ""},
      {"rm cut inside .RMF", good_rm.substr(0, 12)},
      {"rm cut inside PROP", good_rm.substr(0, 40)},
      {"rm index not after data", rmf_chunk(1) + prop_chunk(8000, 5000, 90, 90) + std::string(200, 'x')},
      {"rm index past the end", rmf_chunk(1) + prop_chunk(8000, 5000, 100000, 90) + std::string(200, 'x')},
      {"rm PROP larger than the buffer", rmf_chunk(1) + "PROP" + be32(2000) + std::string(2000, 'p')},
      {"rm PROP too short for its fields", rmf_chunk(1) + chunk("PROP", std::string(20, 0)) + std::string(100, 'x')},
      {"rm chunk size below its header", rmf_chunk(2) + "JUNK" + be32(3) + std::string(100, 'x')},
      {"rm .RMF chunk too short", chunk(".RMF", be16(0)) + std::string(100, 'x')},
      {"rm endless chunk walk", endless_rm},
      {"asf send duration below one second", asf_file(short_send)},
      {"asf packet size 0", asf_file(no_packet_size)},
      {"asf cut inside the header", good_asf.substr(0, 60)},
      {"asf object size below its header", tiny_object_asf},
      {"asf endless object walk", endless_asf},
  };
  for (const auto& c : cases) EXPECT_FALSE(inspect(dir, c.content).ok) << c.what;
  SplitInfo info;
  EXPECT_FALSE(split_info::get_media_info(dir.file("missing.wmv"), info));
  // A folder exists as a path but has to fail like a missing file.
  EXPECT_FALSE(split_info::get_media_info(dir.path().string(), info));
}

// A scan meets many files that are no media file: each is a DEBUG line of the log, never a line
// on the service's standard error.
TEST(Split_Info, WhatCannotBeParsedIsADebugLineAndNothingOnStandardError) {
  Temp_Dir dir;
  write_file(dir.file("notes.txt"), std::string(4096, 'n'));
  const std::string cases[] = {dir.file("notes.txt"), dir.file("missing.wmv")};
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    // Made anew for each path, so the single line counted below belongs to this path alone.
    kxtest::Captured_Log log("spliteinfo");
    ::testing::internal::CaptureStderr();
    SplitInfo info;
    EXPECT_FALSE(split_info::get_media_info(path, info));
    // Fetching the text also ends the capture. This must happen before the next round, because
    // googletest allows one capture of standard error at a time.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].level, log4cplus::DEBUG_LOG_LEVEL);
    EXPECT_NE(log.lines()[0].text.find(path), std::string::npos);
  }
}
