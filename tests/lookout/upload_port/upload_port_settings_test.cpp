/*
 * Writes settings files into a temporary folder, runs them through load, set_port and save, and
 * compares the bytes left on disk. A missing file or section makes load return -1 but can still be
 * given a port and saved, whereas a file that fails to import blocks both later steps and stays
 * untouched. A successful save writes the whole file anew from the imported values, so other
 * settings survive and comments do not. Some tests also read the result back through other
 * parsers, to show that they see the same port.
 */
#include "lookout/upload_port/upload_port_settings.h"

#include "common/conveyor_settings/conveyor_settings_file.h"
#include "common/conveyor_settings/registry_numbers.h"
#include "common/text_helpers.h"
#include "platform/logging/log.h"
#include "tests/common/conveyor_settings/port_spellings.h"
#include "tests/support/captured_log.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <ace/Configuration_Import_Export.h>

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// The dword values are hexadecimal: 1f90 is 8080 and 190 is 400. Both comment styles and a string
// value are included, to show what a rewrite drops and what it keeps.
const char* const fixture =
    "; conveyor's settings\n"
    "[P2P_Server]\n"
    "\"port\"=dword:00001f90\n"
    "\"max_connections\"=dword:00000190\n"
    "# the block cache\n"
    "[File_System]\n"
    "\"block_size\"=dword:00000004\n"
    "[Stats]\n"
    "\"session_stat\"=dword:00000001\n"
    "\"note\"=\"kept\"\n";

// Reads in binary so that comparisons are byte for byte; a file that cannot be opened gives an
// empty string.
std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The 0 passed to open_section means that a missing section is an error and is not created. After
// a failure the returned value is still 0.
u_int integer(ACE_Configuration_Heap& heap, const char* section, const char* key) {
  ACE_Configuration_Section_Key k;
  u_int value = 0;
  EXPECT_EQ(heap.open_section(heap.root_section(), section, 0, k), 0) << section;
  EXPECT_EQ(heap.get_integer_value(k, key, value), 0) << key;
  return value;
}

// The folder is declared before the path and the path before the settings, because members are
// built in that order and file_ is made from dir_.
class UploadPortSettingsTest : public ::testing::Test {
 protected:
  // The stream is a temporary, so the content is flushed and the file closed before the next
  // statement loads it. Earlier content is replaced.
  void write(const std::string& content) { std::ofstream(file_, std::ios::binary) << content; }
  int load() {
    settings_.set_file(file_);
    return settings_.load();
  }
  // Only the file itself is left in the folder: no temporary survives.
  void expect_alone() {
    // Counts every entry of the folder, so a leftover working file of any name would make it more
    // than one.
    std::size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) entries += (void(e), 1);
    EXPECT_EQ(entries, 1u);
  }

  kxtest::Temp_Dir dir_{"upload-port"};
  const std::string file_ = dir_.file("settings.conf");
  Settings settings_;
};

TEST_F(UploadPortSettingsTest, NewPortKeepsEveryOtherSetting) {
  write(fixture);
  ASSERT_EQ(load(), 0);
  EXPECT_EQ(settings_.port(), 8080);
  EXPECT_EQ(settings_.set_port(9000), 0);
  EXPECT_EQ(settings_.save(), 0);

  const std::string text = read(file_);
  // 9000 is 2328 in hexadecimal, written with eight digits.
  EXPECT_NE(text.find("\"port\"=dword:00002328\n"), std::string::npos) << text;
  EXPECT_EQ(text.find(';'), std::string::npos);
  // Imports the saved file with ACE itself, so the check does not rest on the class under test
  // reading its own output.
  ACE_Configuration_Heap heap;
  heap.open();
  ACE_Registry_ImpExp importer(heap);
  ASSERT_EQ(importer.import_config(file_.c_str()), 0);
  EXPECT_EQ(integer(heap, "P2P_Server", "port"), 9000u);
  EXPECT_EQ(integer(heap, "P2P_Server", "max_connections"), 400u);
  EXPECT_EQ(integer(heap, "File_System", "block_size"), 4u);
  EXPECT_EQ(integer(heap, "Stats", "session_stat"), 1u);
  // Checked in the text because integer() reads numbers only.
  EXPECT_NE(text.find("\"note\"=\"kept\""), std::string::npos);
  expect_alone();
}

TEST_F(UploadPortSettingsTest, MissingFileOrSectionIsMade) {
  // Nothing to load is reported as -1, yet the object stays usable: the next two calls create the
  // section and the file.
  EXPECT_EQ(load(), -1);
  EXPECT_EQ(settings_.set_port(9000), 0);
  EXPECT_EQ(settings_.save(), 0);
  EXPECT_EQ(read(file_), "[P2P_Server]\n\"port\"=dword:00002328\n");

  Settings other;
  // Here the file imports but has no port section. The result is again -1, and saving adds the
  // section next to the existing one.
  write("[Stats]\n\"session_stat\"=dword:00000001\n");
  other.set_file(file_);
  EXPECT_EQ(other.load(), -1);
  EXPECT_EQ(other.set_port(9001), 0);
  EXPECT_EQ(other.save(), 0);
  const std::string text = read(file_);
  EXPECT_NE(text.find("[Stats]\n\"session_stat\"=dword:00000001\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[P2P_Server]\n\"port\"=dword:00002329\n"), std::string::npos) << text;
}

TEST_F(UploadPortSettingsTest, OlderFormAndOutOfRangePorts) {
  // The older form has no quotes and a decimal number after '#'. Saving turns it into the quoted
  // dword form even though no port was set.
  write("[P2P_Server]\nport=#9000\n");
  ASSERT_EQ(load(), 0);
  EXPECT_EQ(settings_.port(), 9000);
  EXPECT_EQ(settings_.save(), 0);
  EXPECT_EQ(read(file_), "[P2P_Server]\n\"port\"=dword:00002328\n");

  // 11170 in hexadecimal is 70000, above the highest port 65535, so port() gives 8080 with a
  // warning while the imported value stays in the heap.
  write("[P2P_Server]\n\"port\"=dword:00011170\n");
  kxtest::Captured_Log log("Settings");
  Settings large;
  large.set_file(file_);
  ASSERT_EQ(large.load(), 0);
  EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, "invalid port setting."));
  EXPECT_EQ(large.port(), 8080);
  // 8080 is already held: nothing changes, and the imported value is written back.
  EXPECT_EQ(large.set_port(8080), 0);
  EXPECT_EQ(large.save(), 0);
  EXPECT_EQ(read(file_), "[P2P_Server]\n\"port\"=dword:00011170\n");
}

TEST_F(UploadPortSettingsTest, EqualPortStillRewritesWithoutComments) {
  write("; top\n[P2P_Server]\n# why\n\"port\"=dword:00001f90\n");
  ASSERT_EQ(load(), 0);
  // Setting the port already held succeeds, and the save still rewrites the file, which is why
  // both comments are gone.
  EXPECT_EQ(settings_.set_port(8080), 0);
  EXPECT_EQ(settings_.save(), 0);
  EXPECT_EQ(read(file_), "[P2P_Server]\n\"port\"=dword:00001f90\n");
}

TEST_F(UploadPortSettingsTest, FileThatDidNotImportIsLeftAsItIs) {
  // The section header lacks its closing bracket and follows valid lines, so the import fails
  // after a good port has already been read.
  const std::string broken = std::string(fixture) + "[Broken\n\"x\"=dword:00000001\n";
  write(broken);
  kxtest::Captured_Log log("Settings");
  EXPECT_EQ(load(), -1);
  // Refused, because saving a partly imported file would lose whatever the import did not reach.
  EXPECT_EQ(settings_.set_port(9000), -1);
  EXPECT_EQ(settings_.save(), -1);
  EXPECT_TRUE(log.has(log4cplus::ERROR_LOG_LEVEL, "left as it is"));
  EXPECT_EQ(read(file_), broken);
  expect_alone();
}

TEST_F(UploadPortSettingsTest, FailedExportKeepsTheOldFile) {
  write(fixture);
  ASSERT_EQ(load(), 0);
  ASSERT_EQ(settings_.set_port(9000), 0);
  // Files may not grow past a few bytes while saving, as on a full disk.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Going over the size limit raises SIGXFSZ, which ends the process by default. When it is
  // ignored, the write fails with an error that save() can report.
  const sighandler_t old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit tiny = old;
  // Only the soft limit is lowered; the hard limit stays, so the old value can be restored without
  // privileges.
  tiny.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
  kxtest::Captured_Log log("Settings");
  // The result is kept and checked later, so that the limit and the signal handler are back before
  // an assertion can end the test.
  const int saved = settings_.save();
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(saved, -1);
  EXPECT_TRUE(log.has(log4cplus::ERROR_LOG_LEVEL, "save failed. file=" + file_));
  // The old content is complete, so the failed export never wrote into the file itself.
  EXPECT_EQ(read(file_), fixture);
  expect_alone();
}

// The console reads the port of every spelling as conveyor does, and writes its new port into the
// entry that conveyor reads, in the file's own spelling: the file keeps one port, and every
// reader then takes the new one.
TEST_F(UploadPortSettingsTest, PortSpelledInAnyCaseIsReadAndRewrittenInPlace) {
  for (const kxtest::Port_Spelling& c : kxtest::port_spellings) {
    SCOPED_TRACE(c.what);
    write(c.content);
    Settings settings;
    settings.set_file(file_);
    // The result is not checked, since some spellings do not import; port() must give the expected
    // number in either case.
    settings.load();
    EXPECT_EQ(settings.port(), c.port);
    EXPECT_EQ(settings.set_port(4321), c.imports ? 0 : -1);
    EXPECT_EQ(settings.save(), c.imports ? 0 : -1);
    const std::string text = read(file_);
    if (!c.imports) {
      // A file that did not import refuses the port and the save, and must keep its exact bytes.
      EXPECT_EQ(text, c.content);
      continue;
    }
    Conveyor_Settings_File reread(kxlog::get("UploadPortTest"));
    EXPECT_EQ(reread.load(file_), 0) << text;
    EXPECT_EQ(reread.port(), 4321) << text;
    // Counts the port entries in any letter case over all sections. An added second entry, instead
    // of a rewritten one, would make it 2.
    std::size_t values = 0;
    ACE_Configuration_Heap& heap = reread.heap();
    ACE_TString name;
    // Enumeration goes by index and ends at the first nonzero return.
    for (int i = 0; heap.enumerate_sections(heap.root_section(), i, name) == 0; ++i) {
      ACE_Configuration_Section_Key section;
      ASSERT_EQ(heap.open_section(heap.root_section(), name.c_str(), 0, section), 0);
      ACE_TString value;
      ACE_Configuration::VALUETYPE type;
      for (int j = 0; heap.enumerate_values(section, j, value, type) == 0; ++j) {
        values += compare_nocase(name.c_str(), "P2P_Server") == 0 && compare_nocase(value.c_str(), "port") == 0;
      }
    }
    EXPECT_EQ(values, 1u) << text;
    // A separate reader of the same file, which must find the new port under the standard names
    // whatever the file's spelling.
    Registry_Numbers numbers;
    ASSERT_TRUE(numbers.read(file_));
    EXPECT_EQ(numbers.value("P2P_Server", "port"), 4321u) << text;
  }
}

// A file that spells the section and key its own way keeps that spelling.
TEST_F(UploadPortSettingsTest, RewritesTheFilesOwnSpelling) {
  // The lower-case section and upper-case key must be matched without regard to case, and then
  // written back as they were.
  write("[p2p_server]\nPORT=#8080\n\"Max_Connections\"=dword:00000190\n");
  ASSERT_EQ(load(), 0);
  EXPECT_EQ(settings_.set_port(9000), 0);
  EXPECT_EQ(settings_.save(), 0);
  const std::string text = read(file_);
  EXPECT_NE(text.find("[p2p_server]\n"), std::string::npos) << text;
  // The number changes to the quoted dword form, but the key keeps its capitals.
  EXPECT_NE(text.find("\"PORT\"=dword:00002328\n"), std::string::npos) << text;
  // A section or key in the standard spelling would mean that a second entry had been added beside
  // the file's own.
  EXPECT_EQ(text.find("P2P_Server"), std::string::npos) << text;
  EXPECT_EQ(text.find("\"port\""), std::string::npos) << text;
}

}  // namespace
