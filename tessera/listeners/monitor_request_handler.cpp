/*
 * Answers the console's monitor requests. handler_for turns a command's type id into a member
 * function, which checks the request's class, acts on the services in s_ and sends one response.
 * Scans and new publications are only handed over, with the scan state set to scanning first, and
 * the console follows them by asking for the scan rate. Changes to the catalogue and to the filter
 * lists are made before the answer goes out. A non-zero return, as for a request of the wrong
 * class or an answer that cannot be sent, makes the session close the connection.
 */
#include "tessera/listeners/monitor_request_handler.h"

#include "common/text_helpers.h"
#include "tessera/core/play_urls.h"
#include "tessera/core/seed_host_app.h"
#include "common/c2s/add_pubfile.h"
#include "common/c2s/config_adv_cmd.h"
#include "common/c2s/config_auth_domain_cmd.h"
#include "common/c2s/config_ip_filter_cmd.h"
#include "common/c2s/dir_is_readable.h"
#include "common/c2s/get_scan_rate.h"
#include "common/c2s/get_seed_info.h"
#include "common/c2s/get_server_info_cmd.h"
#include "common/c2s/name_list.h"
#include "common/c2s/scan_dir.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <vector>

namespace {

// Values for set_scan_stat. The handlers here mark scanning; they set idle only when the publisher
// refuses the work, and otherwise leave that to the end of the scan.
constexpr std::uint32_t k_scan_idle = 0;
constexpr std::uint32_t k_scanning = 1;

// The request as its own class, when it is one.
template <class T>
const T* as(const C2SCommand* request) {
  // The type id is compared first, so a null request or another command gives null without a cast;
  // the dynamic_cast then rejects an object that carries the id but is of another class.
  if (request == nullptr || request->cmdtype() != T::k_type) return nullptr;
  return dynamic_cast<const T*>(request);
}

// A directory can be read when it can be opened for listing (an empty one too). A path with a
// NUL byte would be cut short by the system call and name another directory.
bool is_readable_dir(const std::string& dir) {
  if (dir.find('\0') != std::string::npos) return false;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return false;
  ::closedir(d);
  return true;
}

// Something other than a directory is there (a file, a device, a link to one).
bool names_non_directory(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  struct stat st {};
  // stat follows links, so a link to a directory counts as a directory. A path where nothing
  // exists gives false as well.
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Bits per unit of vod_length, with the fraction dropped: 9000000 bytes over 3600 give 20000. A
// length of 0 gives 0 instead of a division by zero.
std::uint32_t bit_rate(std::uint64_t filesize, std::uint32_t vod_length) {
  if (vod_length == 0) return 0;
  return static_cast<std::uint32_t>(filesize * 8 / vod_length);
}

}  // namespace

// Null for an id not listed, which the session logs without closing the connection. An id listed
// here must belong to the class its handler passes to as<>, or each such request ends in -1.
Monitor_Request_Handler::Handler Monitor_Request_Handler::handler_for(std::uint32_t type_id) {
  switch (type_id) {
    case ScanDir::k_type: return &Monitor_Request_Handler::handle_scan_dir;
    case GetScanRate::k_type: return &Monitor_Request_Handler::handle_get_scan_rate;
    case DirIsReadable::k_type: return &Monitor_Request_Handler::handle_dir_is_readable;
    case AddPubfile::k_type: return &Monitor_Request_Handler::handle_add_pubfile;
    case GetSeedInfo::k_type: return &Monitor_Request_Handler::handle_get_seed_info;
    case ConfigAdvCmd::k_type: return &Monitor_Request_Handler::handle_config_adv;
    case FileOpCmd::k_type: return &Monitor_Request_Handler::handle_file_op;
    case ConfigAuthDomainCmd::k_type: return &Monitor_Request_Handler::handle_config_auth_domain;
    case ConfigIPFilterCmd::k_type: return &Monitor_Request_Handler::handle_config_ip_filter;
    case GetServerInfoCmd::k_type: return &Monitor_Request_Handler::handle_get_server_info;
    default: return nullptr;
  }
}

int Monitor_Request_Handler::handle_scan_dir(const C2SCommand* request, Monitor_Responder& out) {
  const ScanDir* m = as<ScanDir>(request);
  if (m == nullptr) return -1;
  // Busy before the updater has the work: a scan that ends at once (an empty directory) sets
  // the state back to idle, which a later mark would undo for good.
  s_.scan_stat.set_scan_stat(k_scanning);
  s_.updater.request_scan_dir(m->m_dir, m->m_atOnceEffect == 1);
  KX_LOG_DEBUG(class_logger(), "get a scan dir cmd,scan dir:" << m->m_dir);
  ScanDirResp resp;
  // 0 says that the scan was requested, not that it has finished.
  resp.m_result = 0;
  return out.send_response(resp);
}

int Monitor_Request_Handler::handle_get_scan_rate(const C2SCommand* request, Monitor_Responder& out) {
  if (as<GetScanRate>(request) == nullptr) return -1;
  std::uint32_t stat = 0;
  std::int32_t filenum = 0, fileindex = 0, total_block = 0, cur_block = 0;
  std::string filepath;
  s_.scan_stat.get_scan_stat(stat, filenum, fileindex, filepath, total_block, cur_block);
  std::uint32_t total_filenum = 0, released = 0;
  s_.scan_stat.get_file_counts(total_filenum, released);
  KX_LOG_DEBUG(class_logger(), "get a scan stat, stat:" << stat << ", scan num: " << filenum << ", scan_index: "
                                                        << fileindex << ", scan_file: " << filepath
                                                        << ", scan_block_num: " << total_block
                                                        << ", scan_block_index:" << cur_block
                                                        << ",total_file_num:" << total_filenum
                                                        << ",release_file_num:" << released);
  std::list<std::string> names;
  s_.scan_stat.get_file_names(names);

  GetScanRateResp resp;
  resp.m_stat = static_cast<std::int16_t>(stat);
  resp.m_filenum = static_cast<std::uint32_t>(filenum);
  resp.m_fileindex = static_cast<std::uint32_t>(fileindex);
  // Carries the whole name list packed into one string; the single filepath fetched above goes
  // only to the log.
  resp.m_filepath = c2s::pack_name_list(std::vector<std::string>(names.begin(), names.end()));
  resp.m_total_block = static_cast<std::uint32_t>(total_block);
  resp.m_cur_block = static_cast<std::uint32_t>(cur_block);
  resp.m_total_filenum = total_filenum;
  resp.m_release_filenum = released;
  return out.send_response(resp);
}

int Monitor_Request_Handler::handle_dir_is_readable(const C2SCommand* request, Monitor_Responder& out) {
  const DirIsReadable* m = as<DirIsReadable>(request);
  if (m == nullptr) {
    KX_LOG_WARN(class_logger(), "dynamic cast from C2SCommand to DirIsReadable error!");
    return -1;
  }
  std::string index_path = m->m_dir;
  // The catalogue gets the path with a final slash, so "/media" and "/media/" both arrive there as
  // "/media/". The readability test and the answer keep the path as it was sent.
  if (index_path.empty() || index_path.back() != '/') index_path += '/';
  const int readable = is_readable_dir(m->m_dir) ? 1 : 0;
  // A directory's settings record has the name a file of the same path has for its seed index
  // record: for anything but a directory it stays unwritten.
  if (!names_non_directory(m->m_dir) && !s_.catalogue.write_dir_index(index_path, readable)) {
    KX_LOG_WARN(class_logger(), "create dir:" << index_path << " index file error");
  }
  DirIsReadableResp resp;
  resp.m_DirPath = m->m_dir;
  resp.m_result = static_cast<std::int16_t>(readable);
  return out.send_response(resp);
}

int Monitor_Request_Handler::handle_add_pubfile(const C2SCommand* request, Monitor_Responder& out) {
  const AddPubfile* m = as<AddPubfile>(request);
  if (m == nullptr) return -1;
  s_.scan_stat.set_scan_stat(k_scanning);  // before the updater has the work, as for a scan
  if (m->m_op_type == AddPubfile::k_op_add) {
    s_.updater.add_pub_files(m->m_files);
  } else if (m->m_op_type == AddPubfile::k_op_delete) {
    s_.updater.delete_pub_files(m->m_files);
  }
  KX_LOG_DEBUG(class_logger(), "get a add pubfile cmd,cmd content:" << m->to_string());
  AddPubfileResp resp;
  resp.m_result = 0;
  return out.send_response(resp);
}

int Monitor_Request_Handler::handle_get_seed_info(const C2SCommand* request, Monitor_Responder& out) {
  const GetSeedInfo* m = as<GetSeedInfo>(request);
  if (m == nullptr) return -1;
  std::vector<Monitor_Seed_Record> records;
  // Asking for everything takes precedence over a path. Without the flag and without a path the
  // list stays empty and is still answered with result 0.
  if (m->m_is_get_all != 0) {
    s_.catalogue.get_loaded_files(records);
  } else if (!m->m_str_path.empty()) {
    s_.catalogue.get_seed_infos(m->m_is_dir != 0, m->m_str_path, records);
  }

  GetSeedInfoResp resp;
  resp.m_result = 0;
  resp.m_seeds.reserve(records.size());
  for (const Monitor_Seed_Record& r : records) {
    SeedInfoItem item;
    item.filepath = r.path;
    item.filesize = r.filesize;
    item.bitrate = bit_rate(r.filesize, r.vod_length);
    item.status = r.mid == Monitor_Seed_Record::k_mid_published ? 1 : 0;
    // A copy, so item.filepath keeps the stored form. For the URL, "D:\media\a.mp4" becomes
    // "D_/media/a.mp4": backslashes turn into slashes, then the colon into an underscore.
    std::string url_path = r.path;
    replace_all(url_path, "\\", "/");
    replace_all(url_path, ":", "_");
    item.quma_url = make_quma_url(s_.app, url_path, r.cid_hex, r.filesize);
    item.buf_adv = r.buf_adv;
    item.pause_adv = r.pause_adv;
    item.running_adv = r.running_adv;
    item.text_adv = r.text_adv;
    resp.m_seeds.push_back(std::move(item));
  }
  return out.send_response(resp);
}

// The command is copied because the session frees the request soon after this returns, while the
// service thread works on its own copy later.
int Monitor_Request_Handler::handle_config_adv(const C2SCommand* request, Monitor_Responder& out) {
  const ConfigAdvCmd* m = as<ConfigAdvCmd>(request);
  if (m == nullptr) return -1;
  // Answering success for a change that will never be applied would mislead the console; a
  // closed connection is its failure.
  if (!s_.result_channel.notify_config_adv(std::make_unique<ConfigAdvCmd>(*m))) {
    KX_LOG_WARN(class_logger(), "advert configuration could not be posted to the service thread");
    return -1;
  }
  ConfigAdvRespCmd resp;
  resp.m_result = 0;
  return out.send_response(resp);
}

int Monitor_Request_Handler::handle_file_op(const C2SCommand* request, Monitor_Responder& out) {
  const FileOpCmd* m = as<FileOpCmd>(request);
  if (m == nullptr) return -1;
  int changed = 0;
  // Publishing new files and refreshing hand work over and leave changed at 0. Cancelling,
  // publishing and deleting run on the catalogue at once and return a count.
  switch (m->m_op_type) {
    case FileOpCmd::k_publish_new: publish_new_files(*m); break;
    case FileOpCmd::k_cancel_publish: changed = apply_to_catalogue(*m, &Monitor_Catalogue::cancel_publish); break;
    case FileOpCmd::k_publish: changed = apply_to_catalogue(*m, &Monitor_Catalogue::publish_by_path); break;
    case FileOpCmd::k_delete: changed = apply_to_catalogue(*m, &Monitor_Catalogue::delete_file); break;
    case FileOpCmd::k_refresh: refresh_file_list(*m); break;
    default: break;
  }
  // Saved once for the whole request, however many items it had, and not at all when nothing
  // changed. The counts are taken after the change, so the scan state gets the new figures.
  if (changed > 0) {
    s_.catalogue.save_seedfilelist_to_file();
    s_.scan_stat.set_scan_filenum_stat(s_.catalogue.count_loaded(), s_.catalogue.count_published());
  }
  FileOpCmdResp resp;
  resp.m_result = 0;
  return out.send_response(resp);
}

void Monitor_Request_Handler::publish_new_files(const FileOpCmd& request) {
  s_.scan_stat.set_scan_stat(k_scanning);
  // When the publisher takes no work, nothing would end the scanning state later, so it is set
  // back here.
  if (!s_.publisher.add_publish_dir(request.m_items)) s_.scan_stat.set_scan_stat(k_scan_idle);
}

int Monitor_Request_Handler::apply_to_catalogue(const FileOpCmd& request,
                                                int (Monitor_Catalogue::*op)(bool, const std::string&)) {
  int changed = 0;
  for (const PathItem& item : request.m_items) {
    int n = (s_.catalogue.*op)(item.is_dir != 0, item.path);
    // Zero and negative results are left out, so a failed item cannot hide the others: 2, -1 and 3
    // add up to 5.
    if (n > 0) changed += n;
  }
  return changed;
}

void Monitor_Request_Handler::refresh_file_list(const FileOpCmd& request) {
  s_.scan_stat.set_scan_stat(k_scanning);  // before the updater has the work, as for a scan
  s_.updater.add_dir_files(request.m_items, 0);
}

int Monitor_Request_Handler::handle_config_auth_domain(const C2SCommand* request, Monitor_Responder& out) {
  const ConfigAuthDomainCmd* m = as<ConfigAuthDomainCmd>(request);
  if (m == nullptr) return -1;
  Auth_Domain_List::Domains domains;
  // A domain listed twice keeps the type of its last entry.
  for (const AuthDomainItem& item : m->m_items) domains[item.domain] = static_cast<std::int32_t>(item.type);
  s_.app.auth_domains().set(domains);
  ConfigAuthDomainRespCmd resp;
  resp.m_result = 0;
  return out.send_response(resp);
}

int Monitor_Request_Handler::handle_config_ip_filter(const C2SCommand* request, Monitor_Responder& out) {
  const ConfigIPFilterCmd* m = as<ConfigIPFilterCmd>(request);
  if (m == nullptr) return -1;
  std::vector<IP_Filter::Range> ranges;
  ranges.reserve(m->m_items.size());
  for (const IPFilterItem& item : m->m_items) {
    ranges.push_back({item.begin_ip, item.end_ip, static_cast<std::int32_t>(item.type)});
  }
  // The default type is given in the same call as the ranges, so there is no step in between with
  // new ranges and the old default.
  s_.app.ip_filter().set(ranges, static_cast<std::int32_t>(m->m_default_type));
  ConfigIPFilterRespCmd resp;
  resp.m_result = 0;
  return out.send_response(resp);
}

int Monitor_Request_Handler::handle_get_server_info(const C2SCommand* request, Monitor_Responder& out) {
  if (as<GetServerInfoCmd>(request) == nullptr) return -1;
  GetServerInfoRespCmd resp;
  resp.ServerAddr = s_.app.get_string("seedhost.qumaurl.host", "");
  if (resp.ServerAddr.empty()) resp.ServerAddr = s_.app.get_upload_ip_string();
  resp.CDNPort = static_cast<std::uint32_t>(s_.app.get_upload_port());
  // The flag is inverted: 0 is reported as status 1, and a value such as 3 as status 0. The query
  // port below follows the same rule.
  resp.CDNPortStatus = s_.port_flags.upload_port_flag == 0 ? 1 : 0;
  resp.AdvPort = static_cast<std::uint32_t>(s_.app.get_query_port());
  resp.AdvPortStatus = s_.port_flags.query_port_flag == 0 ? 1 : 0;
  return out.send_response(resp);
}
