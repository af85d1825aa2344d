// The file manager over a publish database as tessera writes it: the catalogue it builds, the
// files it opens, and when it reports its list to which hubs.
#include "conveyor/file_system/file_manager.h"

#include "published_fixture.h"
#include "tests/support/run_loop.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>

using conveyor::File_Manager;
using fstest::id;
using fstest::id_sql;

namespace {

// Needs more than 32 bits: its low 32 bits alone are 1 GiB, so a size cut to 32 bits anywhere on
// the way would no longer match.
constexpr std::uint64_t five_gib = 5ull << 30;

struct Report {
  int line;
  bool force;
  std::size_t size;
  bool operator==(const Report&) const = default;
};

// Appends to a log that all lines share, so the order of entries is the order of the calls across
// lines. The log is held by reference and must outlive the manager that owns the reporter.
struct Recording_Reporter : conveyor::Rcs_Reporter {
  Recording_Reporter(int line, std::vector<Report>& log) : line(line), log(log) {}
  int report_rcs(const std::vector<conveyor::Published_Resource>& list, bool force) override {
    log.push_back({line, force, list.size()});
    return 0;
  }
  int line;
  std::vector<Report>& log;
};

struct Manager : ::testing::Test {
  // Fills every line's slot, so a report sent to the wrong line shows up in the log instead of
  // being lost. It does not call init, which leaves a test free to start with a database that
  // cannot be opened.
  std::unique_ptr<File_Manager> make(std::uint32_t dual_line) {
    File_Manager::Reporters reporters;
    for (int line = 0; line < 3; ++line) reporters[line] = std::make_unique<Recording_Reporter>(line, reports);
    return std::make_unique<File_Manager>(dual_line, std::move(reporters), &loop);
  }
  // Runs the loop until the manager's query has completed.
  void settle(File_Manager& m) {
    ASSERT_TRUE(kxtest::run_loop_until(loop, [&] { return !m.database().busy(); }));
  }
  // Writes the database before init, because init already posts the first query. The checks are
  // EXPECT since ASSERT cannot be used in a function that returns a value.
  std::unique_ptr<File_Manager> loaded(const std::vector<fstest::Row>& rows, std::uint32_t dual_line = 0) {
    EXPECT_TRUE(fstest::write_published(db, rows));
    auto m = make(dual_line);
    EXPECT_EQ(m->init(db), 0);
    settle(*m);
    return m;
  }

  kxtest::Temp_Dir dir{"conveyor-fm"};
  // Built from dir, so it must stay declared after it.
  std::string db = dir.file("published");
  proactor::Proactor loop;
  std::vector<Report> reports;
};

}  // namespace

TEST_F(Manager, CataloguesRowsByGcidAndSize) {
  // Columns are gcid, cid, size and path. The fifth gcid is a blob of 19 bytes and the sixth is
  // text: both rows are kept, but under an empty gcid, where only their sizes 7 and 8 tell them
  // apart.
  auto m = loaded({{id_sql(1), id_sql(11), "1000", "/m/a.rm"},
                   {id_sql(2), id_sql(12), "1000", "/m/b.rm"},
                   {id_sql(3), id_sql(13), "1000", "/m/c-old.rm"},
                   {id_sql(3), id_sql(13), "1000", "/m/c-new.rm"},
                   {"X'A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2'", id_sql(14), "7", "/m/short-id.rm"},
                   {"'" + std::string(40, 'Z') + "'", id_sql(15), "8", "/m/text-id.rm"},
                   {id_sql(6), id_sql(16), std::to_string(five_gib), "/m/big.wmv"}});
  struct Case {
    std::string gcid;
    std::uint64_t size;
    const char* path;  // nullptr: not found
  };
  // Of two rows with the same gcid and size the later one wins, hence c-new. The last case asks
  // for 5 GiB cut to 32 bits, which is 1 GiB, and must find nothing.
  const Case cases[] = {
      {id(1), 1000, "/m/a.rm"},      {id(2), 1000, "/m/b.rm"},   {id(3), 1000, "/m/c-new.rm"},
      {id(1), 999, nullptr},         {id(4), 1000, nullptr},     {"", 7, "/m/short-id.rm"},
      {"", 8, "/m/text-id.rm"},      {id(6), five_gib, "/m/big.wmv"},
      {id(6), five_gib & 0xFFFFFFFFu, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const File_Manager::Listing* listing = m->find(c.gcid, c.size);
    if (c.path == nullptr) {
      EXPECT_EQ(listing, nullptr);
    } else {
      ASSERT_NE(listing, nullptr);
      EXPECT_EQ(listing->path, c.path);
    }
  }
  const auto& list = m->resources();
  ASSERT_EQ(list.size(), 7u);  // both rows of gcid 3 are listed
  EXPECT_EQ(list[0].cid, id(11));
  EXPECT_EQ(list[3].gcid, id(3));
  EXPECT_EQ(list[4].gcid, "");
  EXPECT_EQ(list[5].gcid, "");
  EXPECT_EQ(list[6].file_size, five_gib);
}

TEST_F(Manager, OpensOnlyTheListedGcidWithItsSize) {
  const std::string media = dir.file("a.rm");
  ASSERT_TRUE(fstest::write_published(media, {}));  // any existing file will do
  // Taken from the disk, so that the listed size is the file's real one.
  const auto size = std::filesystem::file_size(media);
  auto m = loaded({{id_sql(1), id_sql(11), std::to_string(size), media}});
  const int fd = m->open_file(id(1), size);
  EXPECT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(m->open_file(id(1), size + 1), -1);
  EXPECT_EQ(m->open_file(id(2), size), -1);
}

TEST_F(Manager, ReportsForcedOnlyWhenTheGcidsOrTheirOrderChange) {
  auto m = loaded({});
  // The first result reports, forced, even for an empty table.
  EXPECT_EQ(reports, (std::vector<Report>{{0, true, 0}}));
  struct Step {
    const char* name;
    std::vector<fstest::Row> rows;
    std::vector<Report> expect;
  };
  // Each step is compared with the list the step before it left. A new path alone sends no report,
  // while the same two gcids in another order do.
  const Step steps[] = {
      {"two files", {{id_sql(1), id_sql(11), "10", "/a"}, {id_sql(2), id_sql(12), "20", "/b"}}, {{0, true, 2}}},
      {"unchanged", {{id_sql(1), id_sql(11), "10", "/a"}, {id_sql(2), id_sql(12), "20", "/b"}}, {}},
      {"path only", {{id_sql(1), id_sql(11), "10", "/a2"}, {id_sql(2), id_sql(12), "20", "/b"}}, {}},
      {"reordered", {{id_sql(2), id_sql(12), "20", "/b"}, {id_sql(1), id_sql(11), "10", "/a2"}}, {{0, true, 2}}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    reports.clear();
    ASSERT_TRUE(fstest::write_published(db, s.rows));
    // This only posts the query; the new list and any report come while settle runs the loop.
    ASSERT_GE(m->update_published_movies(), 0);
    settle(*m);
    EXPECT_EQ(reports, s.expect);
  }
  // The path-only step sent no report, yet its new path was taken into the catalogue.
  ASSERT_NE(m->find(id(1), 10), nullptr);
  EXPECT_EQ(m->find(id(1), 10)->path, "/a2");
  reports.clear();
  // A direct call reports even though the list has not changed, and passes its own force flag on.
  EXPECT_EQ(m->report_rcs(false), 0);
  EXPECT_EQ(reports, (std::vector<Report>{{0, false, 2}}));
}

TEST_F(Manager, AListingStartsAnewOnlyWhenItsRowCameBackOrNamesAnotherPath) {
  // What decides whether a file found changed is served again: the database naming it anew.
  auto m = loaded({{id_sql(1), id_sql(11), "10", "/a"}, {id_sql(2), id_sql(12), "20", "/b"}});
  ASSERT_NE(m->find(id(1), 10), nullptr);
  std::uint64_t since = m->find(id(1), 10)->since;
  const std::uint64_t other = m->find(id(2), 20)->since;
  struct Step {
    const char* name;
    std::vector<fstest::Row> rows;
    bool listed;  // gcid 1 with size 10
    bool anew;
  };
  // The lookup is by gcid and size 10, so listing the file with size 11 counts as its row being
  // gone, and size 10 afterwards as a new listing.
  const Step steps[] = {
      {"unchanged", {{id_sql(1), id_sql(11), "10", "/a"}, {id_sql(2), id_sql(12), "20", "/b"}}, true, false},
      {"rows rewritten in another order", {{id_sql(2), id_sql(12), "20", "/b"}, {id_sql(1), id_sql(11), "10", "/a"}},
       true, false},
      {"another path", {{id_sql(1), id_sql(11), "10", "/a2"}, {id_sql(2), id_sql(12), "20", "/b"}}, true, true},
      {"row gone", {{id_sql(2), id_sql(12), "20", "/b"}}, false, false},
      {"row back as it was", {{id_sql(1), id_sql(11), "10", "/a2"}, {id_sql(2), id_sql(12), "20", "/b"}}, true, true},
      {"another size", {{id_sql(1), id_sql(11), "11", "/a2"}, {id_sql(2), id_sql(12), "20", "/b"}}, false, false},
      {"first size again", {{id_sql(1), id_sql(11), "10", "/a2"}, {id_sql(2), id_sql(12), "20", "/b"}}, true, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    ASSERT_TRUE(fstest::write_published(db, s.rows));
    ASSERT_GE(m->update_published_movies(), 0);
    settle(*m);
    const File_Manager::Listing* listing = m->find(id(1), 10);
    ASSERT_EQ(listing != nullptr, s.listed);
    if (listing != nullptr) {
      EXPECT_EQ(listing->since != since, s.anew);
      // Kept across steps where the row is missing, so a row that comes back is compared with its
      // last listing before it went.
      since = listing->since;
    }
    // This row is in every step with the same path, so changes to its neighbour or to the row
    // order must not renew it.
    EXPECT_EQ(m->find(id(2), 20)->since, other);
  }
}

TEST_F(Manager, DualLineReportsToTelecomAndNetcomOnly) {
  auto m = loaded({{id_sql(1), id_sql(11), "10", "/a"}}, 1);
  EXPECT_EQ(reports, (std::vector<Report>{{1, true, 1}, {2, true, 1}}));
}

TEST_F(Manager, AQueryIsNotPostedWhileOneRuns) {
  auto m = loaded({});
  ASSERT_GE(m->update_published_movies(), 0);
  // The loop has not run since the first post, so that query is still pending and the second is
  // refused.
  EXPECT_EQ(m->update_published_movies(), -1);
  settle(*m);
}

TEST_F(Manager, ADatabaseFolderThatAppearsLaterIsLoadedAtTheNextUpdate) {
  const std::string late = (dir.path() / "dat" / "published").string();
  auto m = make(0);
  // The folder "dat" does not exist yet. Though init fails, the manager keeps the path: the later
  // updates are given none and still find the database.
  EXPECT_EQ(m->init(late), -1);
  EXPECT_EQ(m->update_published_movies(), -1);
  std::filesystem::create_directories(dir.path() / "dat");
  ASSERT_TRUE(fstest::write_published(late, {{id_sql(1), id_sql(11), "10", "/a"}}));
  ASSERT_GE(m->update_published_movies(), 0);
  settle(*m);
  EXPECT_EQ(m->resources().size(), 1u);
  // The two failed attempts reported nothing, so the first list that loads is the one reported as
  // forced.
  EXPECT_EQ(reports, (std::vector<Report>{{0, true, 1}}));
}
