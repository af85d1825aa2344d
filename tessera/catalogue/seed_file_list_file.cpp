// SeedFileList: the catalogue file "../dat/seedfiles.dat" and the text dumps of the catalogue.
#include "common/config/config_reader.h"
#include "common/record_name.h"
#include "platform/files/atomic_file.h"
#include "tessera/catalogue/file_util.h"
#include "tessera/catalogue/seed_file_list.h"
#include "tessera/catalogue/seed_file_list_loader.h"
#include "tessera/catalogue/split_info.h"
#include "common/text_helpers.h"
#include "tessera/core/id_helpers.h"
#include "tessera/core/path_helpers.h"
#include "tessera/core/seed_host_app.h"
#include "tessera/core/time_helpers.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <set>

namespace {

constexpr const char* kSeparator = "{|}";
// Longer lines are no catalogue lines (paths stay far below this); they are skipped whole
// rather than read in pieces that would each pass for a line.
constexpr std::size_t kMostLineBytes = 65536;
constexpr std::size_t kUrlMidChars = 39;
// Publish database rows read at a time.
constexpr std::size_t kRowPage = 1000;
// Bytes of the catalogue file made under the lock at a time.
constexpr std::size_t kFilePieceBytes = 64 * 1024;
constexpr std::size_t kDumpLineBytes = 1024;

// Reads one line without its '\n'. Bytes past `most` are read but not kept (too_long set), so
// a damaged file without line ends never makes one huge line in memory. False at the end.
bool read_line(std::streambuf& in, std::string& line, std::size_t most, bool& too_long) {
  line.clear();
  too_long = false;
  bool any = false;
  for (int c = in.sbumpc(); c != std::char_traits<char>::eof(); c = in.sbumpc()) {
    any = true;
    if (c == '\n') return true;
    if (line.size() < most) line.push_back(static_cast<char>(c));
    else too_long = true;
  }
  return any;
}

// 40 hexadecimal digits of either case into 20 bytes; false for anything else.
bool parse_id(const std::string& text, std::uint8_t out[20]) {
  if (text.size() != 40) return false;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  std::size_t length = 20;
  return hex_to_bytes(text, out, &length) && length == 20;
}

// A size of one or more bytes in plain decimal digits.
bool parse_size(const std::string& text, std::uint64_t& size) {
  const char* end = text.data() + text.size();
  auto [rest, error] = std::from_chars(text.data(), end, size);
  return error == std::errc() && rest == end && size > 0;
}

// The fields of a catalogue line. They are joined by "{|}"; cut at that exact text, a path that
// holds '{', '|' or '}' (legal in file names) stays whole. A line that does not come apart into
// 5 to 8 non-empty fields that way is cut at every run of the three characters, as the
// separators were read before, so hand-made lines with single separators still load.
void split_fields(const std::string& line, std::vector<std::string>& fields) {
  fields.clear();
  const std::size_t separator = std::strlen(kSeparator);
  for (std::size_t start = 0;;) {
    const std::size_t at = line.find(kSeparator, start);
    fields.push_back(line.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + separator;
  }
  const bool whole = fields.size() >= 5 && fields.size() <= 8 &&
                     std::none_of(fields.begin(), fields.end(), [](const std::string& f) { return f.empty(); });
  if (!whole) split_tokens(line, "{|}", fields);
}

std::string file_name_of(const std::string& path) {
  const std::string::size_type at = path.find_last_of("/\\");
  return at == std::string::npos ? path : path.substr(at + 1);
}

template <class... Args>
std::string format_line(const char* format, Args... args) {
  char line[kDumpLineBytes];
  const int n = std::snprintf(line, sizeof line, format, args...);
  if (n < 0) return {};
  return std::string(line, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof line - 1));
}

// One line of the catalogue file, as it is written.
void append_catalogue_line(std::string& out, const SeedFileInfo& r) {
  char number[24];
  out += r.url_mid();
  out += kSeparator;
  out += r.cid_hex();
  out += kSeparator;
  out += id_to_hex40(r.gcid.data());
  out += kSeparator;
  out += r.path;
  out += kSeparator;
  out.append(number, std::to_chars(number, number + sizeof number, r.filesize).ptr);
  out += kSeparator;
  out += "000";
  out += kSeparator;
  out.append(number, std::to_chars(number, number + sizeof number, r.mid).ptr);
  out += kSeparator;
  out.append(number, std::to_chars(number, number + sizeof number, r.vod_length).ptr);
  out += '\n';
}

}  // namespace

void SeedFileList::Load_Drops::count(const std::string& reason) {
  ++total;
  ++reasons[reason];
}

std::string SeedFileList::Load_Drops::reasons_text() const {
  std::string text;
  for (const auto& [reason, n] : reasons) {
    if (!text.empty()) text += ", ";
    text += std::to_string(n) + " " + reason;
  }
  return text;
}

std::optional<std::uint32_t> SeedFileList::catalogue_lines(std::uint32_t from, std::size_t bytes,
                                                            std::string& piece) const {
  return visit_from(from, [&](const SeedFileInfo& record) {
    if (piece.size() >= bytes) return false;
    if (record.unmanaged != 0 || record.valid != 1) return true;
    // A line break in a file name would end the line early, and what follows it would be read
    // as a line of its own, one that the file's name could make up. Such a file is found again
    // by the next scan instead.
    if (record.path.find_first_of("\r\n") != std::string::npos) {
      KX_LOG_WARN(class_logger(), "seed file '" << record.path << "' has a line break in its path; it is left out of the catalogue file");
      return true;
    }
    append_catalogue_line(piece, record);
    return true;
  });
}

void SeedFileList::retry_stale_indexes() {
  Critical_Section_Guard guard(lock_);
  // A full disk fails every record the same way at every save: the failures of the first
  // writes were logged one by one, the retries are summed up.
  std::size_t failed = 0;
  int error = 0;
  for (const auto& [key, record] : m_seedfile_list) {
    if (!record.index_stale) continue;
    if (const int e = record.write_index(); e != 0) {
      ++failed;
      error = e;
    }
  }
  if (failed > 0 && error != stale_index_error_) {
    KX_LOG_WARN(class_logger(), failed << " seed index records still not written, errno=" << error << "("
                                       << std::strerror(error) << "); tried again at the next save");
  } else if (failed == 0 && stale_index_error_ != 0) {
    KX_LOG_INFO(class_logger(), "the seed index records that could not be written are written");
  }
  stale_index_error_ = failed > 0 ? error : 0;
}

bool SeedFileList::save_seedfilelist_to_file(const std::string& file_name) {
  const int error = write_seedfilelist_file(file_name);
  if (error != 0) {
    KX_LOG_WARN(class_logger(), "failed to save seedfile list to '" << file_name << "', errno=" << error << "("
                                    << std::strerror(error) << "); the previous file is kept");
  }
  return error == 0;
}

int SeedFileList::write_seedfilelist_file(const std::string& file_name) {
  KX_LOG_INFO(class_logger(), "save_seedfilelist_to_file()");
  make_dirs(file_name);
  retry_stale_indexes();
  // The records of the files it names are on the disk before the catalogue is. Only this (the
  // service) thread changes the catalogue, so none changes while the file is written.
  sync_deferred_writes();
  // Written a piece at a time, each made under the lock and written outside it: the file never
  // stands whole in memory beside the catalogue.
  std::optional<std::uint32_t> next = 0;
  const auto piece = [&](std::string& text) {
    next = catalogue_lines(*next, kFilePieceBytes, text);
    return next.has_value();
  };
  if (write_file_atomically(file_name, piece) != Atomic_Write_Result::ok) return errno != 0 ? errno : EIO;
  return 0;
}

void SeedFileList::remove_interrupted_writes(const std::string& file_name) {
  const std::string url_file = SeedHostApp::instance().get_string("seedhost.url.output.path", "../dat/auto_url.txt");
  std::set<std::string> folders{get_parent_dir(file_name), SeedFileListLoader::sysfile_folder()};
  if (!url_file.empty()) folders.insert(get_parent_dir(url_file));
  int removed = 0;
  for (const std::string& folder : folders) removed += remove_stale_temporaries(folder);
  if (removed > 0) KX_LOG_INFO(class_logger(), removed << " temporary files of interrupted writes removed");
}

bool SeedFileList::load_from_file(const std::string& file_name) {
  // Before anything is written: a write interrupted by a kill or a crash left its temporary.
  remove_interrupted_writes(file_name);
  std::ifstream in(file_name, std::ios::binary);
  if (!in) {
    KX_LOG_WARN(class_logger(), "open file " << file_name << " failed");
    return false;
  }
  const std::string folder = SeedFileListLoader::sysfile_folder();
  const bool only_media = SeedHostApp::instance().get_int("seedhost.load.only.media.file", 1) != 0;
  std::string line;
  std::vector<std::string> fields;
  std::size_t line_number = 0;
  bool too_long = false;
  Load_Drops drops;
  while (read_line(*in.rdbuf(), line, kMostLineBytes, too_long)) {
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (too_long) {
      KX_LOG_WARN(class_logger(), "line " << line_number << " of " << file_name << " is too long, skipped");
      drops.count("damaged");
      continue;
    }
    split_fields(line, fields);
    if (fields.size() < 5 || fields.size() > 8) {
      if (!fields.empty()) {
        KX_LOG_DEBUG(class_logger(), "line " << line_number << " has " << fields.size() << " fields, skipped");
        drops.count("damaged");
      }
      continue;
    }
    std::uint8_t cid[20];
    std::uint8_t gcid[20];
    std::uint64_t size = 0;
    if (!parse_id(fields[1], cid) || !parse_id(fields[2], gcid) || !parse_size(fields[4], size)) {
      KX_LOG_DEBUG(class_logger(), "line " << line_number << " has a bad CID, GCID or size, skipped");
      drops.count("damaged");
      continue;
    }
    const std::string& path = fields[3];
    if (only_media && !is_media_file(path)) {
      KX_LOG_DEBUG(class_logger(), "seed file '" << path << "' is not media file.");
      drops.count("not a media file");
      continue;
    }
    if (!path_exists(path, true)) {
      KX_LOG_DEBUG(class_logger(), "seed file '" << path << "' do not exist.");
      drops.count("media file gone");
      continue;
    }
    SeedFileInfo record(fields[0].substr(0, kUrlMidChars), path, size, cid, 20, gcid, 20, 0, 100);
    const std::string index = SeedFileListLoader::record_path(path, ".idx", folder);
    const bool has_index = path_exists(index, true);
    bool upgrade_index = false;
    if (fields.size() == 8 && has_index) {
      KX_LOG_DEBUG(class_logger(), "exists full infomation" << path);
      // Field 6 is the fixed text "000", no play URL: taken in, it would end up in the record.
      record.mid = std::atoi(fields[6].c_str());
      record.vod_length = static_cast<std::uint32_t>(std::strtoul(fields[7].c_str(), nullptr, 10));
    } else if (fields.size() == 6 && has_index) {
      SplitInfo info;
      if (!split_info::get_media_info(path, info)) {
        KX_LOG_WARN(class_logger(), "failed to read splite info from 22 '" << path << "'!");
        drops.count("media header unreadable");
        continue;
      }
      record.vod_length = info.play_length();
      record.mid = SeedFileInfo::MID_PUBLISHED;
      upgrade_index = true;
    } else {
      KX_LOG_DEBUG(class_logger(), path << " not exists full infomation, so create it!");
      drops.count("no seed index record");
      continue;
    }
    KX_LOG_INFO(class_logger(), path << ", save vod_url:" << record.vod_url() << "'mid:" << record.mid << ", movie_len"
                                     << record.vod_length);
    if (record.mid == SeedFileInfo::MID_NOT_LOADED) {
      KX_LOG_WARN(class_logger(), "mid = -2, no need to load this seed." << path << "'.");
      drops.count("not to be loaded");
      continue;
    }
    ConfigReader values;
    if (!values.load(index)) {
      KX_LOG_WARN(class_logger(), "failed to load seedfile index '" << index << "'.");
      drops.count("seed index record unreadable");
      continue;
    }
    // The catalogue file is written last, and whole: a seed index record whose state differs
    // (a kill or a full disk between the two writes) is rewritten from it.
    if (values.get_int("mid", record.mid) != record.mid) {
      KX_LOG_INFO(class_logger(), "seed index record of '" << path << "' says mid " << values.get_int("mid", 0)
                                                           << ", the catalogue " << record.mid << "; rewritten");
      upgrade_index = true;
    }
    // A record from before records named their owners is claimed now, so that another path
    // with the same record name takes its own.
    if (values.get_string(std::string(k_record_owner_key), "") != record_owner_id(path)) upgrade_index = true;
    record.set_adverts(values.get_string("buf_adv", ""), values.get_string("pause_adv", ""),
                       values.get_string("running_adv", ""), values.get_string("text_adv", ""));
    // Kept so that the next rewrite of the record does not reset them.
    record.stat.total_p2p40_uploaded = SeedFileListLoader::parse_size(values.get_string("total_p2p40_uploaded", ""));
    record.stat.total_p2p50_uploaded = SeedFileListLoader::parse_size(values.get_string("total_p2p50_uploaded", ""));
    record.pub_first_time = static_cast<std::uint64_t>(SeedFileListLoader::parse_time(values.get_string("pub_first_time", "")));
    record.pub_last_time = static_cast<std::uint64_t>(SeedFileListLoader::parse_time(values.get_string("pub_last_time", "")));
    // A record written before the host or upload port of play URLs was changed names the old
    // URL, which the console would go on showing and exporting.
    if (values.get_string("quma_url", "") != record.play_url()) upgrade_index = true;
    // An older line's record is rewritten with its play length only now that its adverts are
    // read, so that they survive.
    if (upgrade_index) record.save_index();
    if (add_seedfile_withcompare(record, true)) report_to_hubs(record, false);
  }
  forget_dropped(drops);
  restore_missing_rows();
  return true;
}

void SeedFileList::forget_dropped(const Load_Drops& drops) {
  if (drops.total > 0) {
    KX_LOG_INFO(class_logger(), "catalogue load dropped " << drops.total << " lines: " << drops.reasons_text());
  }
  // The data transmission service serves what the publish database names: a file the catalogue
  // does not hold (its line dropped now, or never saved before a kill) must not stay there. Its
  // records stay, so the file comes back unhashed. Nor may a row of content the catalogue no
  // longer holds for its path (a replaced file whose new row a kill lost with the removal of the
  // old one): it would offer the old ids for the new bytes; restore_missing_rows then writes the
  // path's row anew. The rows are read a page at a time: all of their paths at once would be a
  // second catalogue's worth of text.
  std::vector<std::string> rows;
  std::vector<std::string> ids;
  std::vector<std::string> gone;
  std::size_t other_content = 0;
  for (std::int64_t after = 0;;) {
    {
      std::lock_guard<std::mutex> held(rows_lock_);
      if (!open_database() || !published_->paths_after(after, kRowPage, rows, &ids)) return;
    }
    if (rows.empty()) break;
    Critical_Section_Guard guard(lock_);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const SeedFileInfo* record = find_locked(rows[i]);
      if (record == nullptr) {
        gone.push_back(rows[i]);
      } else if (ids[i] != id_to_hex40(record->gcid.data()) + " " + record->cid_hex() + " " +
                               std::to_string(record->filesize)) {
        gone.push_back(rows[i]);
        ++other_content;
      }
    }
  }
  if (gone.empty()) return;
  {
    std::lock_guard<std::mutex> held(rows_lock_);
    for (const std::string& path : gone) published_->delete_path(path);
  }
  rows_changed();
  if (gone.size() > other_content) {
    KX_LOG_INFO(class_logger(), gone.size() - other_content << " publish database rows of files not in the catalogue removed");
  }
  if (other_content > 0) {
    KX_LOG_INFO(class_logger(), other_content << " publish database rows of contents the catalogue no longer holds removed");
  }
}

void SeedFileList::restore_missing_rows() {
  // A file whose catalogue line reached the disk while its row did not (a kill between the save
  // and the next commit, or a full disk that refused the commit) is published for the catalogue
  // but never served. Once the rows of other paths are gone, fewer paths in the database than
  // files in the catalogue means such a file: every row is written again from the catalogue.
  std::size_t held = 0;
  {
    Critical_Section_Guard guard(lock_);
    held = m_seedfile_list.size();
  }
  {
    std::lock_guard<std::mutex> rows(rows_lock_);
    std::int64_t paths = 0;
    if (!open_database() || !published_->count_paths(paths) || static_cast<std::size_t>(paths) >= held) return;
    KX_LOG_INFO(class_logger(), held - static_cast<std::size_t>(paths)
                                    << " files of the catalogue have no publish database row; the rows are written anew");
    published_->mark_stale();
  }
  rows_changed();
}

bool SeedFileList::dump_snapshot(std::FILE* out) const {
  Critical_Section_Guard guard(lock_);
  bool ok = true;
  for (const auto& [key, r] : m_seedfile_list) {
    // Whole however long the path: a line cut short would run into the next.
    ok = std::fprintf(out, "%s, %llu, %s, [%llu-%d]\n", r.cid_hex().c_str(), static_cast<unsigned long long>(r.filesize),
                      r.path.c_str(), static_cast<unsigned long long>(r.window_start),
                      static_cast<int>(r.window_length)) >= 0 && ok;
  }
  return ok;
}

bool SeedFileList::write_session_stat(int fd, bool all, bool block_scores) const {
  const std::int64_t now = now_ms();
  const std::time_t seconds = static_cast<std::time_t>(now / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  Critical_Section_Guard guard(lock_);
  for (const auto& [key, r] : m_seedfile_list) {
    if (!all && r.stat.pending_uploads() == 0) continue;
    std::string line = format_line("[%02d%02d%02d, %s]", local.tm_hour, local.tm_min, local.tm_sec, r.cid_hex().c_str());
    line += format_line("[maxConn=%d, curConn=%d]", static_cast<int>(r.connection_share),
                        static_cast<int>(r.stat.current_connections()));
    line += format_line("[new_1min=%d, new_5min=%d]", static_cast<int>(r.stat.recent_new_connections(1, now)),
                        static_cast<int>(r.stat.recent_new_connections(5, now)));
    if (block_scores && r.block_count > 0) line += r.block_counters_text();
    line += format_line("[RcNum=%d]", r.get_online_peers());
    line += format_line("[band=%d, used=%d]", static_cast<int>(r.bandwidth_share_kb),
                        static_cast<int>(r.stat.counters().upload_speed.get_avg_speed(5, now)));
    line += "[" + file_name_of(r.path) + "]\n";
    if (!write_all(fd, line)) {
      KX_LOG_WARN(class_logger(), "write seedfile session stat file failed, errno=" << errno);
      return false;
    }
  }
  return true;
}
