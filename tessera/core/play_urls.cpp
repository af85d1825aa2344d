/*
 * Assembles URLs as text from settings, file properties and the token from make_tid. A play URL is
 * a shared prefix plus a tail for the file, so the shorter overloads only supply the prefix or the
 * SeedHostApp instance. A publish URL reads its domain and key at each call and also loads the
 * file's dynamic configuration, which changes the application object.
 */
#include "tessera/core/play_urls.h"

#include "common/little_endian.h"
#include "tessera/core/base64.h"
#include "tessera/core/id_helpers.h"
#include "tessera/core/path_helpers.h"
#include "tessera/core/seed_host_app.h"

#include <cctype>
#include <cstring>

namespace {

// The network's publish host; a setting, since it belongs to the network the server joins.
constexpr const char* default_publish_domain = "pub.quma.invalid";
constexpr std::size_t max_publish_url = 4095;

}  // namespace

std::string quma_url_prefix(const SeedHostApp& app) {
  std::string host = app.get_string("seedhost.qumaurl.host");
  // Only the host can be overridden; the port is the upload port in either case.
  if (host.empty()) host = app.get_upload_ip_string();
  return "quma://" + host + ":" + std::to_string(app.get_upload_port()) + "/";
}

std::string make_quma_url_after(const std::string& prefix, const std::string& name, const std::string& cid_text,
                                std::uint64_t size) {
  std::size_t skip = 0;
  while (skip < name.size() && name[skip] == '/') ++skip;
  return prefix + cid_text + "/" + std::to_string(size) + "/" + name.substr(skip);
}

std::string make_quma_url(const SeedHostApp& app, const std::string& name, const std::string& cid_text,
                          std::uint64_t size) {
  return make_quma_url_after(quma_url_prefix(app), name, cid_text, size);
}

std::string make_quma_url(const std::string& name, const std::string& cid_text, std::uint64_t size) {
  return make_quma_url(SeedHostApp::instance(), name, cid_text, size);
}

Tid_Key configured_tid_key(const SeedHostApp& app) {
  std::string text = app.get_string("castfiles.pub.tid.key");
  Tid_Key key = default_tid_key;
  if (text.empty()) return key;
  std::size_t n = key.size();
  // Eight key bytes need exactly 16 digits; a shorter or longer text is refused whole, not padded
  // or cut.
  bool ok = text.size() == 2 * key.size();
  for (char c : text) ok = ok && std::isxdigit(static_cast<unsigned char>(c)) != 0;
  if (!ok || !hex_to_bytes(text, key.data(), &n)) {
    KX_LOG_WARN(kxlog::get("SeedHostApp"), "castfiles.pub.tid.key is not 16 hex digits, using the built-in key");
    // The constant is returned and not `key`, which a failed conversion may have changed.
    return default_tid_key;
  }
  return key;
}

std::string make_publish_url(SeedHostApp& app, const std::string& path, const std::uint8_t cid[20],
                             std::uint64_t size, const std::uint8_t gcid[20], const std::string& mid,
                             int threshold) {
  std::string name = get_file_name(path);
  std::string domain = app.get_string("castfiles.pub.domain.url", default_publish_domain);

  // 20 + 8 + 20 bytes. As 48 is a multiple of 3, the base64 text is 64 characters without padding.
  std::uint8_t id[48];
  std::memcpy(id, cid, 20);
  little_endian::store(id + 20, size, 8);
  std::memcpy(id + 28, gcid, 20);
  std::string fid = base64_encode(id, sizeof id);

  char tid[33];
  // The token takes the threshold as unsigned while the URL prints it signed: -1 enters make_tid
  // as 0xFFFFFFFF.
  make_tid(static_cast<std::uint32_t>(threshold), size, tid, configured_tid_key(app));

  // The file's settings have to be in place before srcid is read; the update is tried only when
  // the load reports false.
  if (!app.load_dynamic_config(path, true)) app.update_dynamic_config(path);
  int srcid = app.get_dynamic_int(path.c_str(), "castfiles.pub.file.type", 0);

  std::string url = "http://" + domain + "/" + name + "?fid=" + fid + "&mid=" + mid +
                    "&threshold=" + std::to_string(threshold) + "&tid=" + tid + "&srcid=" + std::to_string(srcid);
  if (url.size() > max_publish_url) url.resize(max_publish_url);
  return url;
}

std::string make_publish_url(const std::string& path, const std::uint8_t cid[20], std::uint64_t size,
                             const std::uint8_t gcid[20], const std::string& mid, int threshold) {
  return make_publish_url(SeedHostApp::instance(), path, cid, size, gcid, mid, threshold);
}
