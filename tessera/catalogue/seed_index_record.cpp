// The seed index record of SeedFileInfo (".idx" in the record folder) and the changes that
// rewrite it.
#include "platform/files/atomic_file.h"
#include "tessera/catalogue/seed_file_info.h"
#include "tessera/catalogue/seed_file_list_loader.h"
#include "common/record_name.h"
#include "common/text_helpers.h"
#include "tessera/core/id_helpers.h"
#include "tessera/core/play_urls.h"
#include "tessera/core/seed_host_app.h"
#include "common/socket_helpers.h"
#include "tessera/core/time_helpers.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace {

// A time of zero is written as "0000" instead of being formatted as a date. Any other time has to
// fit, with its terminator, in the 18 bytes handed to now_text.
std::string time_or_zeros(std::uint64_t time) {
  if (time == 0) return "0000";
  char text[18];
  now_text(text, sizeof text, static_cast<std::time_t>(time));
  return text;
}

}  // namespace

// Readers take a record line by line in 1024-byte pieces, so a line and its "\n" stay within
// 1023 bytes, and a value never holds a line break of its own (that would read as a new key).
void SeedFileInfo::add_index_line(std::string& out, const std::string& key, std::string value) {
  // The limit counts the key, the "=" and the value together. 1022 bytes plus the "\n" appended at
  // the end make 1023.
  constexpr std::size_t kMostLineBytes = 1022;
  for (char& c : value) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  std::string line = key + "=" + value;
  if (line.size() > kMostLineBytes) {
    // line[cut] is the first byte to be dropped. If a three-byte character occupies bytes 1020 to
    // 1022, cut steps back from 1022 to its lead byte at 1020 and the whole character goes. The
    // lower bound keeps "key=" whole even when the value is nothing but continuation bytes.
    std::size_t cut = kMostLineBytes;
    // Cut before a UTF-8 continuation byte's character, not inside it.
    while (cut > key.size() + 1 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    line.resize(cut);
  }
  out += line;
  out += '\n';
}

// The header has no "key=value" form, so it is appended directly. The owner line that follows ties
// the record to this path.
std::string SeedFileInfo::index_head(const std::string& path) {
  std::string out = std::string(kIndexHeader) + "\n";
  add_index_line(out, std::string(k_record_owner_key), record_owner_id(path));
  return out;
}

// Works on a copy, so path keeps its own spelling: "D:\films\a.mp4" gives "D_/films/a.mp4".
std::string SeedFileInfo::play_name(const std::string& path) {
  std::string name = path;
  replace_all(name, "\\", "/");
  replace_all(name, ":", "_");
  return name;
}

std::string SeedFileInfo::play_url() const {
  return make_quma_url(SeedHostApp::instance(), play_name(path), cid_hex(), filesize);
}

// Builds the whole record in memory from the current fields and application settings. A changed
// host or port therefore reaches the record only when it is next written.
std::string SeedFileInfo::index_text() const {
  SeedHostApp& app = SeedHostApp::instance();
  std::string out = index_head(path);
  add_index_line(out, "CID", cid_hex());
  add_index_line(out, "GCID", id_to_hex40(gcid.data()));
  add_index_line(out, "total_p2p40_uploaded", size_to_text(stat.total_p2p40_uploaded));
  add_index_line(out, "total_p2p50_uploaded", size_to_text(stat.total_p2p50_uploaded));
  add_index_line(out, "down_url",
                 make_publish_url(app, path, cid.data(), filesize, gcid.data(), url_mid(),
                                  static_cast<int>(app.get_default_url_speed_threshold_kb())));
  add_index_line(out, "pub_first_time", time_or_zeros(pub_first_time));
  add_index_line(out, "pub_last_time", time_or_zeros(pub_last_time));

  const std::string& play_path = vod_url();
  KX_LOG_INFO(class_logger(), "saved vod_url: '" << play_path << "'!");
  std::string vod;
  // A path that is empty or only a line break leaves vod empty, and the key is still written with
  // no value. Otherwise the configured host wins over the external address, and play_path follows
  // the port directly, so it must bring its own leading slash.
  if (!play_path.empty() && play_path != "\n" && play_path != "\r" && play_path != "\r\n") {
    std::string host = app.get_string("seedhost.vodurl.host", "");
    if (host.empty()) host = ip_to_string(app.get_external_ip(0));
    vod = "http://" + host + ":" + std::to_string(app.get_upload_port()) + play_path;
  }
  KX_LOG_INFO(class_logger(), "vod_url: '" << vod << "'!");
  add_index_line(out, "vod_url", vod);

  add_index_line(out, "quma_url", play_url());
  add_index_line(out, "vod_length", std::to_string(vod_length));
  // This is the moment the text is built, not the modification time of the seed file, so two
  // otherwise equal records can differ here.
  add_index_line(out, "last_modify_time", std::to_string(static_cast<std::int64_t>(std::time(nullptr))));
  add_index_line(out, "mid", std::to_string(mid));
  add_index_line(out, "buf_adv", buf_adv());
  add_index_line(out, "pause_adv", pause_adv());
  add_index_line(out, "running_adv", running_adv());
  add_index_line(out, "text_adv", text_adv());
  add_index_line(out, "filesize", std::to_string(filesize));
  return out;
}

// An empty path has no record to write and counts as success.
bool SeedFileInfo::save_index() const {
  if (path.empty()) return true;
  return save_index(SeedFileListLoader::record_path(path, ".idx", SeedFileListLoader::sysfile_folder()));
}

bool SeedFileInfo::save_index(const std::string& record) const {
  if (path.empty()) return true;
  KX_LOG_DEBUG(class_logger(), "index_file_path" << record);
  if (write_index_to(record) != 0) {
    KX_LOG_WARN(class_logger(), "can not open seed index file '" << record
                                    << "' in write mode.and errno is:" << errno);
    return false;
  }
  return true;
}

// Writes the same record as save_index(), but hands the error number to the caller instead of
// logging a failure.
int SeedFileInfo::write_index() const {
  if (path.empty()) return 0;
  return write_index_to(SeedFileListLoader::record_path(path, ".idx", SeedFileListLoader::sysfile_folder()));
}

int SeedFileInfo::write_index_to(const std::string& record) const {
  if (write_file_atomically(record, index_text(), Durability::deferred) != Atomic_Write_Result::ok) {
    // Copied at once and put back before returning, because save_index logs errno after this call.
    const int error = errno;
    index_stale = true;
    errno = error;
    return error;
  }
  // Cleared only after a successful write, so the flag tells whether the last attempt to store the
  // fields failed.
  index_stale = false;
  return 0;
}

// Only MID_UNPUBLISHED can move to MID_PUBLISHED; a second call returns false and leaves the
// record untouched. True reports the change in memory, while a failed write shows in index_stale.
bool SeedFileInfo::do_publish() {
  KX_LOG_INFO(class_logger(), "do_publish(). filepath: " << path << "; cid: " << cid_hex());
  if (mid != MID_UNPUBLISHED) {
    KX_LOG_WARN(class_logger(), "mid invalid");
    return false;
  }
  // Set before saving, since index_text writes the current mid; the other order would store the
  // old state.
  mid = MID_PUBLISHED;
  save_index();
  return true;
}

bool SeedFileInfo::cancel_publish() {
  KX_LOG_INFO(class_logger(), "cancel_publish(). filepath: " << path << "; cid: " << cid_hex());
  if (mid != MID_PUBLISHED) {
    KX_LOG_WARN(class_logger(), "mid invalid");
    return false;
  }
  // The reverse step of do_publish, with the same order: state first, then the record.
  mid = MID_UNPUBLISHED;
  save_index();
  return true;
}

bool SeedFileInfo::update_adv_config(const std::string& buf, const std::string& pause,
                                     const std::string& running, const std::string& text) {
  KX_LOG_INFO(class_logger(), "update_adv_config().  before update, buf_adv: " << buf_adv() << "; pause_adv: "
                                  << pause_adv() << "; running_adv: " << running_adv() << "; text_adv: " << text_adv());
  // All four texts are handed over together, so a caller changing one passes the others along too.
  set_adverts(buf, pause, running, text);
  save_index();
  return true;
}

// Removes the files only; the fields stay as they are, and a later save_index would create the
// ".idx" record again. A record that does not exist is no error, as the results of remove are not
// looked at.
void SeedFileInfo::delete_sysfile_records() const {
  if (path.empty()) return;
  const std::string folder = SeedFileListLoader::sysfile_folder();
  // Named before either goes: with the seed index record gone, the name of the other could change.
  const std::string index = SeedFileListLoader::record_path(path, ".idx", folder);
  const std::string qcid = SeedFileListLoader::record_path(path, ".qcid", folder);
  std::remove(index.c_str());
  std::remove(qcid.c_str());
}
