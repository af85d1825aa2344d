/*
 * Passes records from worker threads to whichever poster is connected, and answers whether the
 * connected catalogue holds a path. One lock guards both pointers, but it is held only long enough
 * to copy them, so the poster and the catalogue run outside it. The catalogue is not owned and
 * must outlive its use here.
 */
#include "tessera/catalogue/seed_file_channel.h"

#include "platform/logging/log.h"
#include "tessera/catalogue/seed_file_list.h"

#include <mutex>
#include <vector>

namespace Seed_File_Channel {

namespace {

struct Channel {
  std::mutex lock;
  Poster poster;
  SeedFileList* catalogue = nullptr;
};

Channel& channel() {
  static Channel* c = new Channel;  // never destroyed: workers may post while the program exits
  return *c;
}

}  // namespace

void connect(Poster poster, SeedFileList& catalogue) {
  Channel& c = channel();
  std::lock_guard<std::mutex> guard(c.lock);
  c.poster = std::move(poster);
  c.catalogue = &catalogue;
}

void disconnect() {
  Channel& c = channel();
  std::lock_guard<std::mutex> guard(c.lock);
  c.poster = nullptr;
  c.catalogue = nullptr;
}

void post(int code, std::unique_ptr<SeedFileInfo> record) {
  Poster poster;
  {
    Channel& c = channel();
    std::lock_guard<std::mutex> guard(c.lock);
    // The copy keeps the callable alive if disconnect runs meanwhile; a post already under way may
    // therefore still deliver after disconnect returns.
    poster = c.poster;
  }
  if (!poster) {
    KX_LOG_WARN(kxlog::get("Seed_File_Channel"),
                "no result channel: code " << code << " for '" << (record ? record->path : "") << "' dropped");
    return;
  }
  poster(code, std::move(record));
}

bool catalogue_holds(const std::string& path) {
  SeedFileList* catalogue = nullptr;
  {
    Channel& c = channel();
    std::lock_guard<std::mutex> guard(c.lock);
    catalogue = c.catalogue;
  }
  if (catalogue == nullptr) return false;
  std::vector<SeedFileInfo> held;
  catalogue->get_seed_infos(false, path, held);
  return !held.empty();
}

}  // namespace Seed_File_Channel
