// The console's file requests against the running service, one after the other, each checked
// for its effect on the seed list, the catalogue file, the ".idx" and ".qcid" records and the
// publish database.
#include "published_service.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using kxtest::concat;
using kxtest::counted;
using kxtest::le;
using namespace monitor_program;

namespace {

// What a test expects of one path. A published file has seed status 1 and mid 1, a cancelled one
// stays listed with status 0 and mid -1, and a gone one has no entry, records or database row
// left.
enum class State { published, cancelled, gone };

constexpr std::uint16_t k_file_op = 135;
constexpr std::uint16_t k_add_pubfile = 129;
enum : std::uint8_t { k_publish_new = 0, k_cancel = 1, k_publish = 2, k_delete = 3, k_refresh = 4 };

Bytes file_op(std::uint8_t op, const std::vector<Path_Item>& items) { return concat({le(op, 1), path_items(items)}); }
// The operation takes four bytes here against one in file_op; the steps below send 0 to add and 1
// to remove.
Bytes add_pubfile(std::uint32_t op, const std::vector<std::string>& paths) {
  return concat({le(op, 4), string_list(paths)});
}

// Keeps the nanoseconds, so a rewrite within the same second still shows.
struct timespec modified(const std::string& path) {
  struct stat st{};
  ::stat(path.c_str(), &st);
  return st.st_mtim;
}

}  // namespace

class File_Operations : public Published_Service {
 protected:
  // What the service's views of the files disagree with in `expected`; empty when nothing.
  std::string mismatches(const std::map<std::string, State>& expected) {
    // Differences are gathered as text instead of asserted, because eventually calls this again
    // and again while the service catches up, and a temporary mismatch must not fail the test.
    std::ostringstream out;
    const auto seeds = seed_list_by_path();
    const auto lines = catalogue_lines();
    const auto rows = published_rows();
    // The loop after this one walks expected paths alone, so a stray seed shows up only here.
    for (const auto& [path, seed] : seeds) {
      if (expected.count(path) == 0) out << "unexpected seed " << path << "\n";
    }
    for (const auto& [path, state] : expected) {
      const bool present = state != State::gone;
      const std::string mid = state == State::published ? "1" : "-1";
      // The else branch reads the seed only when it is present as expected, so at() finds it. The
      // printed flag is what was found: a missing seed that should be there prints 0.
      if ((seeds.count(path) != 0) != present) out << path << ": in seed list " << !present << "\n";
      else if (present && seeds.at(path).status != (state == State::published ? 1u : 0u))
        out << path << ": seed status " << seeds.at(path).status << "\n";
      if ((lines.count(path) != 0) != present) out << path << ": in catalogue file " << !present << "\n";
      else if (present && lines.at(path)[6] != mid) out << path << ": catalogue mid " << lines.at(path)[6] << "\n";
      if (present) {
        // A copy that is not const, as operator[] adds an empty value for a missing key; a record
        // that is absent thus shows as mid ''.
        auto record = index_record(path);
        if (record["mid"] != mid) out << path << ": record mid '" << record["mid"] << "'\n";
        if (record["CID"] != cid_of(path)) out << path << ": record CID '" << record["CID"] << "'\n";
      } else if (fs::exists(record_path(path, ".idx")) || fs::exists(record_path(path, ".qcid"))) {
        out << path << ": records left\n";
      }
      // For a file that should be present, a second row counts as a mismatch just like a missing
      // one.
      if ((std::count(rows.begin(), rows.end(), path) == 1) != present) out << path << ": database row " << !present << "\n";
    }
    return out.str();
  }
};

TEST_F(File_Operations, EachRequestChangesTheCatalogueItsFileAndTheRecords) {
  const std::string a = media("clip-a.wmv"), b = media("clip-b.wmv"), c = media("clip-c.rm");
  const std::string season = media("season 1:2");
  const std::string e1 = media("season 1:2/episode-1.rm"), e2 = media("season 1:2/episode-2.wmv");
  const std::string late = media("late.wmv");  // in the published directory, not yet published
  const std::string spare_rm = spare_ + "/extra-2.rm";
  // The move leaves extra-2.rm alone in the spare directory, which is why the last step expects a
  // single new file.
  fs::rename(spare_ + "/extra-1.wmv", late);
  // A file added by name is published only when its own settings say it is active.
  std::ofstream(late + ".conf") << "castfiles.pub.active=1\n";

  std::map<std::string, State> expected = {{a, State::published}, {b, State::published}, {c, State::published},
                                           {e1, State::published}, {e2, State::published}};
  // SetUp waits for the seed list alone, so the catalogue file, the records and the database are
  // given time here.
  ASSERT_TRUE(eventually([&] { return mismatches(expected).empty(); })) << mismatches(expected);

  // Paths the catalogue does not know change nothing, and the catalogue file is not rewritten.
  const std::string catalogue = tree_ + "/dat/seedfiles.dat";
  const auto before = modified(catalogue);
  ASSERT_EQ(ask_result(k_file_op, file_op(k_cancel, {{false, media("unknown.wmv")}, {true, tree_ + "/none"}})), 0);
  // An absence of change cannot be polled for, so this wait is fixed.
  std::this_thread::sleep_for(std::chrono::seconds(3));  // past the catalogue file's batching delay
  const auto after = modified(catalogue);
  EXPECT_TRUE(after.tv_sec == before.tv_sec && after.tv_nsec == before.tv_nsec);
  EXPECT_EQ(mismatches(expected), "");

  // The steps build on each other, so their order matters: the refresh can bring e1 back only
  // because the step before deleted it. The changes name just the paths whose state moves; the
  // rest must stay as they were.
  struct Step {
    const char* name;
    std::uint16_t type;
    Bytes request;
    std::map<std::string, State> changes;
  } steps[] = {
      {"cancel a file", k_file_op, file_op(k_cancel, {{false, a}}), {{a, State::cancelled}}},
      {"cancel a directory", k_file_op, file_op(k_cancel, {{true, season}}),
       {{e1, State::cancelled}, {e2, State::cancelled}}},
      {"publish a directory and a file", k_file_op, file_op(k_publish, {{true, season}, {false, a}}),
       {{a, State::published}, {e1, State::published}, {e2, State::published}}},
      {"add a file of the published directory", k_add_pubfile, add_pubfile(0, {late}), {{late, State::published}}},
      {"remove that file", k_add_pubfile, add_pubfile(1, {late}), {{late, State::gone}}},
      {"delete a file", k_file_op, file_op(k_delete, {{false, e1}}), {{e1, State::gone}}},
      {"refresh its directory", k_file_op, file_op(k_refresh, {{true, season}}), {{e1, State::published}}},
      {"delete a directory", k_file_op, file_op(k_delete, {{true, season}}), {{e1, State::gone}, {e2, State::gone}}},
      {"publish new files of another directory", k_file_op, file_op(k_publish_new, {{true, spare_}}),
       {{spare_rm, State::published}}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // A refused request ends the test, as later steps rely on this one, while a wrong effect is
    // reported and the run goes on.
    ASSERT_EQ(ask_result(step.type, step.request), 0);
    for (const auto& [path, state] : step.changes) expected[path] = state;
    EXPECT_TRUE(eventually([&] { return mismatches(expected).empty(); })) << mismatches(expected);
  }
  // Deleting unpublishes; the media files stay where they are.
  for (const std::string& path : {late, e1, e2}) EXPECT_TRUE(fs::exists(path)) << path;
}
