// Loading one file: SeedFileListLoader::load_seed_file and the creation of a file's first
// records, create_seed_file.
#include "common/config/config_reader.h"
#include "platform/files/atomic_file.h"
#include "tessera/catalogue/file_list_updater.h"
#include "tessera/catalogue/file_object_database.h"
#include "tessera/catalogue/content_id_prefetch.h"
#include "tessera/catalogue/file_util.h"
#include "tessera/catalogue/fresh_records.h"
#include "tessera/catalogue/held_files.h"
#include "tessera/catalogue/loaded_files.h"
#include "tessera/catalogue/posix_file.h"
#include "tessera/catalogue/scanstat.h"
#include "tessera/catalogue/seed_file_channel.h"
#include "tessera/catalogue/seed_file_info.h"
#include "tessera/catalogue/seed_file_list_loader.h"
#include "tessera/catalogue/split_info.h"
#include "tessera/core/id_helpers.h"
#include "tessera/core/path_helpers.h"
#include "tessera/core/play_urls.h"
#include "tessera/core/seed_host_app.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <thread>

namespace {

thread_local const FileUtil::Stop_Check* t_stop_check = nullptr;

// How long the loader waits for the service thread to drop a stale record before it gives up
// on the file for this scan.
constexpr auto kStaleRemovalWait = std::chrono::seconds(60);
constexpr auto kStaleRemovalPoll = std::chrono::milliseconds(10);

struct File_Attributes {
  std::uint64_t size = 0;
  std::uint64_t last_write_time = 0;  // FILETIME
};

// False for a missing path, a directory, and anything else that is not a regular file (a FIFO
// that a request named would hold the hash in its open until some writer came).
bool read_attributes(const std::string& path, File_Attributes& out) {
  return Content_Id_Prefetch::file_attributes(path, out.size, out.last_write_time);
}

// Play length in seconds from the media header; 0 when it cannot be read. `ahead` holds the
// header's answer when it was read ahead with the file's ids.
std::uint32_t read_vod_length(log4cplus::Logger& logger, const std::string& path,
                              const Content_Id_Prefetch::Ids* ahead = nullptr) {
  std::optional<std::uint32_t> length;
  if (ahead != nullptr && ahead->media_inspected) {
    length = ahead->vod_length;
  } else if (SplitInfo info; split_info::get_media_info(path, info)) {
    length = info.play_length();
  }
  if (!length) KX_LOG_WARN(logger, "failed to read splite info from 22 '" << path << "'!");
  return length.value_or(0);
}

std::string id_string(const std::uint8_t* id) { return std::string(reinterpret_cast<const char*>(id), 20); }

// The identifiers a ".qcid" record holds for a file, and whether they describe it as it is now.
struct Qcid_Check {
  bool readable = false;
  bool matches = false;
  std::uint8_t cid[20] = {};
  std::uint8_t gcid[20] = {};
  std::uint64_t size = 0;
  std::uint64_t last_write_time = 0;
};

Qcid_Check check_qcid(const std::string& qcid_path, const File_Attributes& file) {
  Qcid_Check q;
  q.last_write_time = file.last_write_time;
  q.readable = FileUtil::read_qcid_ids(qcid_path, q.cid, 20, q.gcid, 20, q.size, q.last_write_time);
  q.matches = q.readable && q.size == file.size && q.last_write_time == file.last_write_time;
  return q;
}

bool same_ids(const SeedFileInfo& record, const Qcid_Check& q) {
  return std::equal(record.cid.begin(), record.cid.end(), q.cid) &&
         std::equal(record.gcid.begin(), record.gcid.end(), q.gcid);
}

// The ids of a ".qcid" record that seed-file creation has just written, checked against the
// file as check_qcid checks a record read back.
Qcid_Check written_qcid(const SeedFileListLoader::Created_Records& created, const File_Attributes& file) {
  Qcid_Check q;
  q.readable = true;
  std::copy(created.cid.begin(), created.cid.end(), q.cid);
  std::copy(created.gcid.begin(), created.gcid.end(), q.gcid);
  q.size = created.size;
  q.last_write_time = created.last_write_time;
  q.matches = q.size == file.size && q.last_write_time == file.last_write_time;
  return q;
}

void read_adverts(const ConfigReader& record, Seed_Adverts& out) {
  out.buf = record.get_string("buf_adv", "");
  out.pause = record.get_string("pause_adv", "");
  out.running = record.get_string("running_adv", "");
  out.text = record.get_string("text_adv", "");
}

// The adverts as a seed index record gives them back: one line each, cut to the line's room,
// trimmed.
Seed_Adverts as_recorded(const Seed_Adverts& adverts) {
  if (adverts.buf.empty() && adverts.pause.empty() && adverts.running.empty() && adverts.text.empty()) return adverts;
  std::string text;
  SeedFileInfo::add_index_line(text, "buf_adv", adverts.buf);
  SeedFileInfo::add_index_line(text, "pause_adv", adverts.pause);
  SeedFileInfo::add_index_line(text, "running_adv", adverts.running);
  SeedFileInfo::add_index_line(text, "text_adv", adverts.text);
  ConfigReader lines;
  lines.load_text(text);
  Seed_Adverts out;
  read_adverts(lines, out);
  return out;
}

// Writes the ".qcid" record of created ids unless a file stands there already.
void write_qcid_unless_present(log4cplus::Logger& logger, SeedFileListLoader::Created_Records& created) {
  const std::string& qcid_path = created.paths.qcid;
  if (path_exists(qcid_path, false)) return;
  if (FileUtil::write_qcid(qcid_path, created.cid.data(), created.gcid.data(),
                           created.bcids.empty() ? nullptr : created.bcids.data(), created.block_count, created.size,
                           created.last_write_time) == 0) {
    KX_LOG_INFO(logger, "successfully create qcid file " << qcid_path);
    created.qcid_written = true;
  }
}

}  // namespace

SeedFileListLoader::Stop_Scope::Stop_Scope(FileUtil::Stop_Check stop) : stop_(std::move(stop)), previous_(t_stop_check) {
  t_stop_check = &stop_;
}

SeedFileListLoader::Stop_Scope::~Stop_Scope() { t_stop_check = previous_; }

bool SeedFileListLoader::stop_requested() { return t_stop_check != nullptr && *t_stop_check && (*t_stop_check)(); }

bool SeedFileListLoader::records_describe_file(const std::string& path) {
  File_Attributes file;
  if (!read_attributes(path, file)) return false;
  return check_qcid(record_paths(path, sysfile_folder()).qcid, file).matches;
}

void SeedFileListLoader::notify_main_thread_addonefile(std::unique_ptr<SeedFileInfo> record) {
  KX_LOG_INFO(class_logger(), "notify_main_thread_addonefile ptr1=" << static_cast<const void*>(record.get()));
  Seed_File_Channel::post(Seed_File_Channel::add_one_seed_file, std::move(record));
}

bool SeedFileListLoader::create_seed_file(const std::string& path, const Seed_Adverts& adverts) {
  Created_Records created;
  return create_seed_file(path, adverts, created);
}

bool SeedFileListLoader::create_seed_file(const std::string& path, const Seed_Adverts& adverts,
                                          Created_Records& created, const Media_Record_Paths* record_names,
                                          Record_Writing writing) {
  scanstat::instance().set_scan_stat(SCAN_COMPUTING_IDS);
  if (get_file_name(path).empty()) {
    KX_LOG_WARN(class_logger(), path << " is not a file!'");
    return false;
  }

  // Ids hashed ahead serve only while the file is as it was then.
  std::optional<Content_Id_Prefetch::Ids> ahead = Content_Id_Prefetch::take(path);
  File_Attributes file;
  if (ahead) {
    if (!read_attributes(path, file) || file.size != ahead->size || file.last_write_time != ahead->last_write_time) {
      ahead.reset();
    }
  }
  std::uint8_t cid[20];
  std::uint32_t cid_len = sizeof cid;
  if (ahead) {
    std::copy(ahead->cid.begin(), ahead->cid.end(), cid);
  } else if (FileUtil::calc_cid(path, cid, cid_len) != FileUtil::kDone) {
    KX_LOG_WARN(class_logger(), "failed to calculate CID of seedfile '" << path << "'");
    return false;
  }
  KX_LOG_DEBUG(class_logger(), "CID of seedfile '" << path << "' is " << id_to_hex40(cid));

  // Looked at already when the ids were hashed ahead.
  if (!ahead && !read_attributes(path, file)) {
    KX_LOG_WARN(class_logger(), "failed to GetFileAttributesEx of seedfile '" << path << "'");
    return false;
  }

  std::uint8_t gcid[20];
  std::vector<std::uint8_t> bcids;
  std::uint32_t block_count = 0;
  // The file may have been emptied since its CID was taken; the table holds no empty file.
  const std::string known_gcid =
      file.size == 0 ? std::string() : File_Object_Database::instance().find_gcid(id_string(cid), file.size);
  if (!known_gcid.empty()) {
    std::copy_n(known_gcid.begin(), 20, gcid);
    KX_LOG_DEBUG(class_logger(), "DB: GCID of seedfile '" << path << "' is " << id_to_hex40(gcid));
  } else if (ahead && ahead->has_gcid && ahead->size == file.size) {
    std::copy(ahead->gcid.begin(), ahead->gcid.end(), gcid);
    block_count = ahead->block_count;
    bcids = std::move(ahead->bcids);
  } else {
    std::uint32_t gcid_len = sizeof gcid;
    const int result = FileUtil::calc_gcid(path, gcid, gcid_len, block_count, &bcids,
                                           [] { return SeedFileListLoader::stop_requested(); });
    if (result == FileUtil::kStopped) {
      KX_LOG_INFO(class_logger(), "GCID of seedfile '" << path << "' not finished: stop requested");
      return false;
    }
    if (result != FileUtil::kDone) {
      KX_LOG_WARN(class_logger(), "failed to calculate GCID of seedfile '" << path << "'");
      return false;
    }
    KX_LOG_DEBUG(class_logger(), "GCID of seedfile '" << path << "' is " << id_to_hex40(gcid));
  }

  // Both names are taken before the seed index record is written: the ".qcid" record follows
  // it to its plain or its other name.
  const Media_Record_Paths paths = record_names != nullptr ? *record_names : record_paths(path, sysfile_folder());

  std::string mid_text;
  if (!FileUtil::read_md5_file(path + ".md5", mid_text)) {
    KX_LOG_DEBUG(class_logger(), "failed to read md5sum of file '" << path << "'!");
    mid_text = "666";
  }
  const std::uint32_t vod_length = read_vod_length(class_logger(), path, ahead ? &*ahead : nullptr);
  scanstat::instance().inc_cur_block();

  created = Created_Records{};
  created.paths = paths;
  std::copy_n(cid, 20, created.cid.begin());
  std::copy_n(gcid, 20, created.gcid.begin());
  created.size = file.size;
  created.last_write_time = file.last_write_time;
  created.vod_length = vod_length;
  created.block_count = block_count;
  created.bcids = std::move(bcids);
  KX_LOG_INFO(class_logger(), "vod_url: ''");
  if (writing == Record_Writing::by_caller) return true;

  // The first record: 14 keys, without the publication times and the size.
  SeedHostApp& app = SeedHostApp::instance();
  const std::string down_url = make_publish_url(app, path, cid, file.size, gcid, mid_text,
                                                static_cast<int>(app.get_default_url_speed_threshold_kb()));
  const std::string cid_hex = id_to_hex40(cid);
  std::string text = SeedFileInfo::index_head(path);
  SeedFileInfo::add_index_line(text, "CID", cid_hex);
  SeedFileInfo::add_index_line(text, "GCID", id_to_hex40(gcid));
  SeedFileInfo::add_index_line(text, "total_p2p40_uploaded", "0");
  SeedFileInfo::add_index_line(text, "total_p2p50_uploaded", "0");
  SeedFileInfo::add_index_line(text, "down_url", down_url);
  SeedFileInfo::add_index_line(text, "vod_url", "");
  SeedFileInfo::add_index_line(text, "quma_url", make_quma_url(app, SeedFileInfo::play_name(path), cid_hex, file.size));
  SeedFileInfo::add_index_line(text, "vod_length", std::to_string(vod_length));
  SeedFileInfo::add_index_line(text, "last_modify_time", std::to_string(static_cast<std::int64_t>(std::time(nullptr))));
  SeedFileInfo::add_index_line(text, "mid", std::to_string(SeedFileInfo::MID_PUBLISHED));
  SeedFileInfo::add_index_line(text, "buf_adv", adverts.buf);
  SeedFileInfo::add_index_line(text, "pause_adv", adverts.pause);
  SeedFileInfo::add_index_line(text, "running_adv", adverts.running);
  SeedFileInfo::add_index_line(text, "text_adv", adverts.text);
  if (write_file_atomically(paths.index, text, Durability::deferred) != Atomic_Write_Result::ok) {
    KX_LOG_WARN(class_logger(), "can not open seed index file '" << paths.index << "' in write mode.and errno is:" << errno);
    return false;
  }
  write_qcid_unless_present(class_logger(), created);
  return true;
}

bool SeedFileListLoader::write_created_records(Created_Records& created, const SeedFileInfo& record) {
  if (!record.save_index(created.paths.index)) return false;
  write_qcid_unless_present(class_logger(), created);
  return true;
}

namespace {

// The stale record goes to the service thread for removal, and the loader waits until the
// live catalogue no longer holds the path: the removal deletes the file's records, so it must
// be done before they are made anew. False when the wait was stopped or timed out.
bool remove_stale_record(log4cplus::Logger& logger, const SeedFileInfo& stale) {
  FileListUpdater::notify_main_thread_delonefile(std::make_unique<SeedFileInfo>(stale));
  const auto deadline = std::chrono::steady_clock::now() + kStaleRemovalWait;
  for (;;) {
    if (!Seed_File_Channel::catalogue_holds(stale.path)) return true;
    if (SeedFileListLoader::stop_requested()) return false;
    if (std::chrono::steady_clock::now() >= deadline) {
      KX_LOG_WARN(logger, "the service thread has not removed the stale record of '" << stale.path
                              << "'; the file is left for the next scan");
      return false;
    }
    std::this_thread::sleep_for(kStaleRemovalPoll);
  }
}

}  // namespace

bool SeedFileListLoader::load_seed_file(const std::string& path, const std::string& start_text,
                                        const std::string& stop_text, bool changed, bool active,
                                        Loaded_Files& new_list, Loaded_Files& candidate_list,
                                        const Held_Files& held) {
  if (path.empty() || !catalogue_can_hold(path)) return false;
  SeedHostApp& app = SeedHostApp::instance();
  if (app.get_int("seedhost.load.only.media.file", 1) != 0 && !is_media_file(path)) {
    KX_LOG_DEBUG(class_logger(), "seed file '" << path << "' is not media file.");
    return true;
  }

  // Service window, both ends included. Before it opens the file waits as a candidate; only
  // once it has closed does the file leave for the timeout folder.
  const std::int64_t start = parse_time(start_text);
  if (start > 0) {
    const std::int64_t stop = parse_time(stop_text);
    const std::int64_t now = std::time(nullptr);
    if (stop > 0 && (now < start || now > stop)) {
      KX_LOG_WARN(class_logger(), "seed file '" << path << "' is out of service time [" << start_text << ","
                                                << stop_text << "].");
      active = false;
      if (now > stop) move_to_timeout_dir(path);
    }
  }

  if (!changed) {
    KX_LOG_DEBUG(class_logger(), "seed file '" << path << "' not changed.");
    // The catalogue's record as it is now; one dropped since the view was taken is loaded
    // from the file like any other.
    const Held_Files::File* current = held.find(path);
    std::optional<SeedFileInfo> record = current != nullptr && current->mid > 0 ? held.fetch(path) : std::nullopt;
    if (record && record->mid > 0) {
      if (!active) return candidate_list.add(*record);
      notify_main_thread_addonefile(std::make_unique<SeedFileInfo>(*record));
      return new_list.add(*record);
    }
  }

  File_Attributes file;
  if (!read_attributes(path, file)) {
    KX_LOG_WARN(class_logger(), "seed file '" << path << "' not exists.");
    return false;
  }
  const std::uint32_t block_size = FileUtil::gcid_block_size(file.size);
  const std::uint64_t blocks = (block_size == 0 ? 0 : (file.size + block_size - 1) / block_size) + file.size / 2097152 + 1;
  scanstat::instance().set_total_block(static_cast<std::int32_t>(blocks));

  const std::string folder = sysfile_folder();
  Media_Record_Paths paths = record_paths(path, folder);
  const std::string& index_path = paths.index;
  const std::string& qcid_path = paths.qcid;
  // One look serves both questions about the seed index record: empty, and there with text.
  struct stat index_stat{};
  const bool index_there = ::stat(index_path.c_str(), &index_stat) == 0 && !S_ISDIR(index_stat.st_mode);
  if (index_there && index_stat.st_size == 0) {
    KX_LOG_WARN(class_logger(), "after create, '" << index_path << "' ,file is null");
  }

  if (!is_directory(folder)) {
    if (!create_directory(folder)) {
      KX_LOG_WARN(class_logger(), "seedfile directory not exists and cant't create,diretory is: '"
                                      << folder << "' .and errno is:" << errno);
      return false;
    }
    KX_LOG_DEBUG(class_logger(), "create directory success,directory is:" << folder);
  }

  Created_Records created;
  // A file made here that goes to the service thread gets its full seed index record at once,
  // in place of the first record that the service thread would write over.
  const Record_Writing writing = active ? Record_Writing::by_caller : Record_Writing::first_record;
  // The record as its records now describe it, when they were made here.
  std::optional<SeedFileInfo> made;
  bool index_current = false;  // the seed index record holds `made` as it is
  Qcid_Check qcid = check_qcid(qcid_path, file);
  const bool have_index = index_there && index_stat.st_size > 0;
  if (!qcid.matches || !have_index) {
    // The catalogue's record of the file, when it holds one: its adverts and its removal.
    const std::optional<SeedFileInfo> current = held.fetch(path);
    // Records are made anew when an existing ".qcid" record does not describe the file, or a
    // seed index record stands without one; a file without either gets both at one creation.
    const bool made_anew = !qcid.matches && (have_index || path_exists(qcid_path, false));
    // The records are made anew; the adverts they held (or the catalogue's, when the seed index
    // record is gone) stay with the file.
    Seed_Adverts adverts;
    ConfigReader old_index;
    if (have_index && old_index.load(index_path)) {
      read_adverts(old_index, adverts);
    } else if (current) {
      adverts = {current->buf_adv(), current->pause_adv(), current->running_adv(), current->text_adv()};
    }
    if (!have_index) {
      KX_LOG_DEBUG(class_logger(), "seed file index '" << index_path << "' not exists, try to create it.");
    }
    if (made_anew) {
      KX_LOG_INFO(class_logger(), "read info from '" << qcid_path << "' failure, try to create it.");
      if (qcid.readable && qcid.last_write_time != file.last_write_time) {
        KX_LOG_INFO(class_logger(), "readed_last_write_time != buf.ftLastWriteTime.");
      }
      if (qcid.readable && qcid.size != file.size) KX_LOG_INFO(class_logger(), "readed_filesize != filesize.");
      // The file changed under a record the catalogue holds: that record leaves first.
      if (qcid.readable && current && !remove_stale_record(class_logger(), *current)) return false;
      std::remove(index_path.c_str());
      std::remove(qcid_path.c_str());
    }
    // A missing seed index record is created first; one that was there is only made anew.
    // Records that were removed may have held the plain name: the names are looked up anew.
    const bool qcid_made = !qcid.matches;
    const char* failed = have_index ? "failed to create 2seedfile index '" : "failed to create seedfile index '";
    if (!create_seed_file(path, adverts, created, made_anew ? nullptr : &paths, writing)) {
      KX_LOG_WARN(class_logger(), failed << index_path << "' by '" << path << "'.");
      return false;
    }
    // Made anew, the records may have moved between their plain and their other name.
    paths = created.paths;
    // The ids of a new ".qcid" record are those just computed; one that stood already is read.
    if (qcid_made) qcid = written_qcid(created, file);
    made.emplace("666", path, file.size, qcid.cid, 20, qcid.gcid, 20, 0, 100);
    made->vod_length = created.vod_length;
    made->mid = SeedFileInfo::MID_PUBLISHED;
    const Seed_Adverts kept = as_recorded(adverts);
    made->set_adverts(kept.buf, kept.pause, kept.running, kept.text);
    if (writing == Record_Writing::by_caller) {
      if (!write_created_records(created, *made)) {
        KX_LOG_WARN(class_logger(), failed << index_path << "' by '" << path << "'.");
        return false;
      }
      index_current = true;
    }
    if (!have_index) {
      KX_LOG_INFO(class_logger(), "successfully create seedfile index '" << index_path << "' by '" << path << "'.");
    }
    if (qcid_made) {
      // What the new ".qcid" record holds is known; one that stood already is read, and must
      // hold the ids the seed index record was written with.
      if (!created.qcid_written) qcid = check_qcid(qcid_path, file);
      if (!qcid.matches) {
        // The new ".qcid" record could not be written or read back: no identifiers to trust.
        KX_LOG_WARN(class_logger(), "read info from '" << qcid_path << "' failure after create, file skipped.");
        return false;
      }
      // One that stood already may hold other ids than the record was made with.
      if (!same_ids(*made, qcid)) index_current = false;
    }
  }

  scanstat::instance().set_scan_stat(SCAN_IDS_READY);

  SeedFileInfo record;
  if (made && same_ids(*made, qcid)) {
    record = std::move(*made);
  } else {
    ConfigReader index;
    if (!index.load(index_path)) {
      KX_LOG_WARN(class_logger(), "failed to load seedfile index '" << index_path << "'.");
      return false;
    }
    record = SeedFileInfo("666", path, file.size, qcid.cid, 20, qcid.gcid, 20, 0, 100);
    record.stat.total_p2p40_uploaded = parse_size(index.get_string("total_p2p40_uploaded", ""));
    record.stat.total_p2p50_uploaded = parse_size(index.get_string("total_p2p50_uploaded", ""));
    record.pub_first_time = static_cast<std::uint64_t>(std::max<std::int64_t>(0, parse_time(index.get_string("pub_first_time", ""))));
    record.pub_last_time = static_cast<std::uint64_t>(std::max<std::int64_t>(0, parse_time(index.get_string("pub_last_time", ""))));
    record.vod_length = static_cast<std::uint32_t>(index.get_int("vod_length", 0));
    record.mid = index.get_int("mid", 0);
    // The adverts go with the record, so that the service thread's rewrite of the seed index
    // record keeps them.
    Seed_Adverts adverts;
    read_adverts(index, adverts);
    record.set_adverts(adverts.buf, adverts.pause, adverts.running, adverts.text);
  }
  record.service_start_time = start > 0 ? static_cast<std::uint64_t>(start) : 0;
  record.set_vod_url("");
  KX_LOG_INFO(class_logger(), "save to  vod_url ''");
  const int priority = app.get_dynamic_int(path.c_str(), "castfiles.pub.priority", 0);
  record.priority_level = static_cast<std::uint32_t>(std::clamp(priority, 0, 2));

  // A record made just now holds what the media header said moments ago.
  if (record.vod_length == 0 && !made) record.vod_length = read_vod_length(class_logger(), path);
  if (record.mid <= 0) {
    record.mid = SeedFileInfo::MID_PUBLISHED;
    index_current = record.save_index(index_path);
  }
  // Written just now, the record is not empty.
  if (!made && is_empty_file(index_path)) KX_LOG_WARN(class_logger(), "after create, '" << index_path << "' ,file is null");

  if (!active) return candidate_list.add(record);
  // A record the catalogue holds for this very file keeps its state there (as it is now); a
  // new or changed file, or one the catalogue dropped meanwhile, goes in as loaded.
  const Held_Files::File* current = held.find(path);
  std::optional<SeedFileInfo> republished =
      current != nullptr && current->size == file.size ? held.fetch(path) : std::nullopt;
  if (republished && republished->filesize == file.size &&
      std::equal(republished->cid.begin(), republished->cid.end(), qcid.cid) &&
      std::equal(republished->gcid.begin(), republished->gcid.end(), qcid.gcid)) {
    republished->mid = SeedFileInfo::MID_PUBLISHED;
    notify_main_thread_addonefile(std::make_unique<SeedFileInfo>(std::move(*republished)));
  } else {
    auto posted = std::make_unique<SeedFileInfo>(record);
    // The service thread need not write it again, nor look for the records' names and block
    // ids (those of a ".qcid" record it wrote without its own come from elsewhere: not known).
    posted->index_current = index_current;
    if (index_current && created.qcid_written && !created.bcids.empty()) {
      Fresh_Records::put(path, {record.cid, record.gcid, record.filesize, paths, std::move(created.bcids)});
    }
    notify_main_thread_addonefile(std::move(posted));
  }
  return new_list.add(record);
}
