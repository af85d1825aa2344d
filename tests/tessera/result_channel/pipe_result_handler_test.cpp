// The result channel on a real event loop, with posts from a worker thread.
#include "tessera/core/seed_host_app.h"
#include "tessera/core/service/pipe_result_handler.h"
#include "tessera/core/time_helpers.h"

#include "platform/proactor/proactor.h"
#include "tests/platform/proactor/loopback.h"
#include "tests/tessera/result_channel/settings_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <limits>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// What a poster hands over; `alive` shows whether the channel has freed it.
struct Posted_File {
  std::string path;
  // The test keeps one reference of its own, so a use count back at 1 means that every posted copy
  // has been destroyed.
  std::shared_ptr<int> alive;
};

using looptest::run_until;

using result_channel_test::load_settings;

}  // namespace

TEST(PipeResultHandler, CommandsPostedFromAWorkerRunInOrderOnTheLoopThreadAndAreFreed) {
  SeedHostApp app;
  proactor::Proactor loop;
  PipeResultHandler channel(app, loop);
  std::vector<std::string> handled;
  std::vector<std::thread::id> threads;
  auto record = [&](const char* code) {
    // code is captured by value because it is a parameter of record and is gone once record
    // returns; the two vectors outlive the handlers and are taken by reference.
    return [&, code](Result_Buffer& buffer) {
      const Posted_File* file = buffer.get<Posted_File>();
      // get yields null when the payload holds another type, so the handler still runs and records
      // ":none".
      handled.push_back(std::string(code) + (file != nullptr ? ":" + file->path : ":none"));
      threads.push_back(std::this_thread::get_id());
    };
  };
  channel.set_handler(PipeResultHandler::add_one_seed_file, record("7"));
  channel.set_handler(PipeResultHandler::del_one_seed_file, record("8"));

  auto alive = std::make_shared<int>(0);
  std::thread worker([&] {
    // Posting the bare numbers 7 and 8 also pins the values of the two named codes registered
    // above.
    channel.notify2self(7, Result_Buffer::holding(Posted_File{"/m/a.rm", alive}));
    channel.notify2self(8, Result_Buffer::holding(Posted_File{"/m/b.rm", alive}));
    channel.notify2self(5, Result_Buffer::holding(Posted_File{"/m/nobody.rm", alive}));  // no handler
    channel.notify2self(7, nullptr);                                 // nothing to read: no call
    channel.notify2self(7, Result_Buffer::holding(std::string("not a file")));  // another type
    channel.notify2self(7, Result_Buffer::holding(Posted_File{"/m/c.rm", alive}));
  });
  worker.join();
  EXPECT_TRUE(handled.empty());  // posted before the loop runs: handled once it runs

  // Six posts give four calls: code 5 has no handler and the null buffer is skipped, while the
  // string posted under code 7 still counts as a call.
  ASSERT_TRUE(run_until(loop, [&] { return handled.size() == 4; }));
  EXPECT_EQ(handled, (std::vector<std::string>{"7:/m/a.rm", "8:/m/b.rm", "7:none", "7:/m/c.rm"}));
  for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
  // The post without a handler came before the last handled one, so by now it has been through the
  // loop as well.
  EXPECT_EQ(alive.use_count(), 1);  // every posted object is gone, handled or not
}

// Both 1 and 2 select the defaults, so the flag is tested for being nonzero rather than for being
// equal to 1.
TEST(PipeResultHandler, AdvertRequestSetsTheDefaultsOrGoesToTheCatalogue) {
  struct Case {
    std::uint8_t is_default;
    bool to_catalogue;
  } cases[] = {{1, false}, {2, false}, {0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.is_default));
    SeedHostApp app;
    // Only the text key starts with a value. In the catalogue case it must survive while the other
    // three stay unset, which shows that the defaults were not touched at all.
    app.set_monitor_string("seedhost.advconfig.default.text", "old text");
    proactor::Proactor loop;
    PipeResultHandler channel(app, loop);
    std::vector<std::string> catalogue_paths;
    bool done = false;
    channel.set_catalogue_adverts([&](const Advert_Config_Request& request) {
      for (const auto& item : request.items) catalogue_paths.push_back(item.path);
    });
    Advert_Config_Request request;
    request.m_is_default = c.is_default;
    request.items = {{true, "/media/films/"}};
    request.buffer_adv = "buf";
    request.pause_adv = "pause";
    request.running_adv = "run";
    request.text_adv = "two\r\nlines";
    channel.notify2self(PipeResultHandler::config_adv_request, Result_Buffer::holding(request));
    // Code 99 is a marker. Posts are handled in order, so once it has run the advert request ahead
    // of it has been dealt with, even where the expected effect is that something did not change.
    channel.set_handler(99, [&](Result_Buffer&) { done = true; });
    channel.notify2self(99, Result_Buffer::holding(0));
    ASSERT_TRUE(run_until(loop, [&] { return done; }));

    const char* keys[] = {"seedhost.advconfig.default.buffer", "seedhost.advconfig.default.pause",
                          "seedhost.advconfig.default.running", "seedhost.advconfig.default.text"};
    std::vector<std::string> defaults;
    for (const char* key : keys) defaults.push_back(app.get_monitor_string(key, ""));
    if (c.to_catalogue) {
      EXPECT_EQ(defaults, (std::vector<std::string>{"", "", "", "old text"}));
      EXPECT_EQ(catalogue_paths, (std::vector<std::string>{"/media/films/"}));
    } else {
      // Each control character becomes one space, so the two characters \r\n turn into two spaces
      // and the text keeps its length on a single line.
      EXPECT_EQ(defaults, (std::vector<std::string>{"buf", "pause", "run", "two  lines"}));
      EXPECT_TRUE(catalogue_paths.empty());
    }
  }
}

// One matching item is enough: in the last case the file item misses and the directory item after
// it matches. An empty list matches nothing, and "/media/a" does not match "/media/a.rm" because a
// file item needs the whole path.
TEST(AdvertConfigRequest, ItemsMatchByPrefixForDirectoriesAndWholePathForFilesCaseSensitively) {
  struct Case {
    std::vector<Advert_Config_Item> items;
    const char* path;
    bool matches;
  } cases[] = {
      {{{true, "/media/films/"}}, "/media/films/a.rm", true},
      {{{true, "/media/films/"}}, "/media/films/sub/b.rm", true},
      {{{true, "/media/films/"}}, "/media/Films/a.rm", false},
      {{{true, "/media/films/"}}, "/media/other/a.rm", false},
      {{{false, "/media/a.rm"}}, "/media/a.rm", true},
      {{{false, "/media/a"}}, "/media/a.rm", false},
      {{{false, "/media/A.rm"}}, "/media/a.rm", false},
      {{}, "/media/a.rm", false},
      {{{false, "/x.rm"}, {true, "/media/"}}, "/media/a.rm", true},
  };
  for (const auto& c : cases) {
    Advert_Config_Request request;
    request.items = c.items;
    EXPECT_EQ(request.matches(c.path), c.matches) << c.path;
  }
}

TEST(PipeResultHandler, BlockScoreResetIsDueOncePerIntervalAndNeverWhenTheIntervalIsUnderASecond) {
  // The settings are in minutes and the getters return seconds, so the default of 240 minutes
  // reads back as 14400. For the capped row, 999999999 minutes would be 59999999940 seconds, far
  // above the 32-bit maximum of 2147483647.
  struct Case {
    const char* settings;
    std::int32_t reset_seconds;
    std::int32_t peer_count_seconds;
  } cases[] = {
      {"", 240 * 60, 30 * 60},
      {"seedhost.upload.policy.reset.block.score.interval.minutes=2\n"
       "seedhost.query.online.peerrc.count.interval.minutes=0\n",
       120, 0},
      {"seedhost.upload.policy.reset.block.score.interval.minutes=0\n", 0, 30 * 60},
      // Minutes whose seconds do not fit 32 bits are capped, never wrapped.
      {"seedhost.upload.policy.reset.block.score.interval.minutes=999999999\n"
       "seedhost.query.online.peerrc.count.interval.minutes=-999999999\n",
       std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()},
      // A number beyond the int range is no setting at all: the defaults stay.
      {"seedhost.upload.policy.reset.block.score.interval.minutes=99999999999\n"
       "seedhost.query.online.peerrc.count.interval.minutes=-99999999999\n",
       240 * 60, 30 * 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    SeedHostApp app;
    load_settings(app, c.settings);
    proactor::Proactor loop;
    PipeResultHandler channel(app, loop);
    EXPECT_EQ(channel.block_score_reset_interval(), c.reset_seconds);
    EXPECT_EQ(channel.peer_count_interval(), c.peer_count_seconds);
    std::int64_t start = now_ms();
    // The interval counts from the channel's construction, so nothing is due straight away,
    // whatever the setting.
    EXPECT_FALSE(channel.take_block_score_reset(start));
    // Widened before multiplying, because the capped interval in milliseconds does not fit 32
    // bits. The extra second goes safely past the boundary: an interval of 120 seconds is probed
    // at start + 121000 ms.
    std::int64_t due = start + std::int64_t{c.reset_seconds} * 1000 + 1000;
    // An interval of zero or below switches the reset off, so even a time past the computed due
    // point yields false.
    EXPECT_EQ(channel.take_block_score_reset(due), c.reset_seconds >= 1);
    // Taking a due reset starts a new interval, so a call one millisecond later must not get it
    // again.
    EXPECT_FALSE(channel.take_block_score_reset(due + 1));
  }
}
