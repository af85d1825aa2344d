// The shared upload window over a fake tick: when it starts anew and what it counts.
#include "conveyor/p2p/session/upload_window.h"

#include <gtest/gtest.h>

namespace {

TEST(UploadWindow, StartsAnewOnlyWhenRead100msOrMoreFromItsStart) {
  struct Case {
    const char* name;
    std::uint32_t start, later;
    bool anew;
  };
  // In the wrapped cases the start is 16 ms before the 32-bit tick returns to 0, so a later tick
  // of 34 means 50 ms and 134 means 150 ms. A clock that runs backwards is judged by its distance
  // as well.
  const Case cases[] = {
      {"99 ms later", 5000, 5099, false},
      {"100 ms later", 5000, 5100, true},
      {"clock behind by 100 ms", 5000, 4900, true},
      {"clock behind by 99 ms", 5000, 4901, false},
      {"tick wrapped, 50 ms later", 0xFFFFFFF0u, 34, false},
      {"tick wrapped, 150 ms later", 0xFFFFFFF0u, 134, true},
  };
  for (const Case& c : cases) {
    std::uint32_t tick = c.start;
    Upload_Window window([&] { return tick; });
    window.add_send_bytes(700);
    window.add_send_bytes(300);
    EXPECT_EQ(window.current_speed(), 1000u) << c.name;
    tick = c.later;
    EXPECT_EQ(window.current_speed(), c.anew ? 0u : 1000u) << c.name;
  }
}

TEST(UploadWindow, BytesAddedWithoutAReadStayInTheOldWindow) {
  std::uint32_t tick = 0;
  Upload_Window window([&] { return tick; });
  tick = 500;
  window.add_send_bytes(10);  // no read: the window that began at 0 keeps counting
  // This read finds 500 ms gone, starts a new window and drops the 10 bytes; the 20 added next
  // belong to the new one.
  EXPECT_EQ(window.current_speed(), 0u);
  window.add_send_bytes(20);
  EXPECT_EQ(window.current_speed(), 20u);
}

TEST(UploadWindow, CountSaturatesInsteadOfWrapping) {
  std::uint32_t tick = 0;
  Upload_Window window([&] { return tick; });
  window.add_send_bytes(0xFFFFFF00u);
  // The true sum is 0xF00 over 2^32, so a wrapped count would read 3840 and make a full window
  // look almost empty.
  window.add_send_bytes(0x1000u);
  EXPECT_EQ(window.current_speed(), 0xFFFFFFFFu);
}

}  // namespace
