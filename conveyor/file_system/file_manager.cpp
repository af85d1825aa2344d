#include "conveyor/file_system/file_manager.h"

#include "common/md5.h"
#include "conveyor/utils/utils.h"

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <charconv>

namespace conveyor {

namespace {

// The size column as an unsigned decimal; 0 when it does not start with a digit.
std::uint64_t read_size(const std::string& text) {
  std::uint64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// Reloads are numbered across every file manager of the process, so that a listing of one never
// passes for a listing of another (a cache reopened keeps the handles it opened).
std::atomic<std::uint64_t> listing_reloads{0};

}  // namespace

File_Manager::File_Manager(std::uint32_t dual_line, Reporters reporters, proactor::Proactor* proactor)
    : dual_line_(dual_line), reporters_(std::move(reporters)), database_(proactor) {}

File_Manager::~File_Manager() { fini(); }

int File_Manager::init(const std::string& database_file) {
  KX_LOG_INFO(class_logger(), "init");
  database_file_ = database_file;
  if (!listening_) {
    database_.add_event_listener(database_event_id, this);
    listening_ = true;
  }
  if (open_database()) update_published_movies();
  return database_.connected() ? 0 : -1;
}

bool File_Manager::open_database() {
  if (database_.connected()) return true;
  if (database_.open(database_file_) != 0) {
    KX_LOG_WARN(class_logger(), "db opened failed.");
    // The handle SQLite leaves is useless; forgetting it lets the next update open again
    // (for instance once "../dat" exists).
    database_.close();
    return false;
  }
  KX_LOG_INFO(class_logger(), "db opened.");
  if (database_.start() != 0) {
    database_.close();
    return false;
  }
  return true;
}

void File_Manager::fini() {
  if (listening_) {
    database_.remove_event_listener(database_event_id, this);
    listening_ = false;
  }
  if (database_.connected()) {
    database_.stop();
    database_.close();
  }
}

int File_Manager::update_published_movies() {
  KX_LOG_INFO(class_logger(), "update published movies list");
  if (database_.busy()) {
    KX_LOG_INFO(class_logger(), "db is already working.");
    return -1;
  }
  // Queries go only to a running worker: one posted to none would keep busy set for ever.
  if (!open_database()) return -1;
  return database_.post_query(query);
}

void File_Manager::on_event(NLib::Event* event) {
  if (event->get_id() == database_event_id) translate_event(event);
}

void File_Manager::on_complete(Database_Event* event) {
  KX_LOG_DEBUG(class_logger(), "on query complete. success=" << event->success());
  if (event->success() == 0) return;
  const std::uint64_t reload = ++listing_reloads;
  const Catalogue previous = std::move(catalogue_);
  catalogue_.clear();
  resources_.clear();
  MD5 md5;
  const std::vector<std::string>& cells = database_.result().cells;
  for (std::size_t row = 4; row + 4 <= cells.size(); row += 4) {
    Published_Resource resource{hex_to_cid(cells[row + 1]), read_size(cells[row + 2]),
                                hex_to_cid(cells[row])};
    Listing& listing = catalogue_[resource.file_size][resource.gcid];
    listing.path = cells[row + 3];
    const Listing* before = find_in(previous, resource.gcid, resource.file_size);
    listing.since = before != nullptr && before->path == listing.path ? before->since : reload;
    md5.update(resource.gcid.data(), static_cast<std::uint32_t>(resource.gcid.size()));
    resources_.push_back(std::move(resource));
  }
  std::uint8_t digest[MD5::digest_size];
  md5.final(digest);
  std::string now(reinterpret_cast<const char*>(digest), sizeof digest);
  if (now != digest_) {
    KX_LOG_INFO(class_logger(), "rcs update.");
    digest_ = now;
    report_rcs(true);
  }
}

int File_Manager::report_rcs(bool force) {
  KX_LOG_INFO(class_logger(), "report rcs to rera. force=" << (force ? 1 : 0));
  auto report = [&](Line line) {
    if (reporters_[line]) reporters_[line]->report_rcs(resources_, force);
  };
  if (dual_line_ != 0) {
    report(telecom_line);
    report(netcom_line);
  } else {
    report(single_line);
  }
  return 0;
}

const File_Manager::Listing* File_Manager::find_in(const Catalogue& catalogue, const std::string& gcid,
                                                   std::uint64_t file_size) {
  auto by_size = catalogue.find(file_size);
  if (by_size == catalogue.end()) return nullptr;
  auto by_gcid = by_size->second.find(gcid);
  return by_gcid == by_size->second.end() ? nullptr : &by_gcid->second;
}

const File_Manager::Listing* File_Manager::find(const std::string& gcid, std::uint64_t file_size) const {
  return find_in(catalogue_, gcid, file_size);
}

int File_Manager::open_file(const std::string& gcid, std::uint64_t file_size) const {
  const Listing* listing = find(gcid, file_size);
  if (listing == nullptr || listing->path.empty()) return -1;
  const char* path = listing->path.c_str();
  // Unbuffered reads go straight into the cache's page-aligned blocks; a file system that
  // refuses O_DIRECT (EINVAL) is read through the page cache instead.
  int fd = direct_io_ ? ::open(path, O_RDONLY | O_CLOEXEC | O_DIRECT) : -1;
  if (fd == -1 && (!direct_io_ || errno == EINVAL)) fd = ::open(path, O_RDONLY | O_CLOEXEC);
  return fd;
}

}  // namespace conveyor
