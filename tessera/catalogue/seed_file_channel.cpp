#include "tessera/catalogue/seed_file_channel.h"

#include "platform/logging/log.h"

#include <mutex>

namespace Seed_File_Channel {

namespace {

struct Channel {
  std::mutex lock;
  Poster poster;
};

Channel& channel() {
  static Channel* c = new Channel;  // never destroyed: workers may post while the program exits
  return *c;
}

}  // namespace

void set_poster(Poster poster) {
  Channel& c = channel();
  std::lock_guard<std::mutex> guard(c.lock);
  c.poster = std::move(poster);
}

void post(int code, std::unique_ptr<SeedFileInfo> record) {
  Poster poster;
  {
    Channel& c = channel();
    std::lock_guard<std::mutex> guard(c.lock);
    poster = c.poster;
  }
  if (!poster) {
    KX_LOG_WARN(kxlog::get("Seed_File_Channel"),
                "no result channel: code " << code << " for '" << (record ? record->path : "") << "' dropped");
    return;
  }
  poster(code, std::move(record));
}

}  // namespace Seed_File_Channel
