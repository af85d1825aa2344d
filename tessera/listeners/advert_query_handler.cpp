/*
 * Answers an advert query with a small script. handle_query_request looks the file up, tests the
 * page's domain and the peer's address, and writes either the four adverts or one refusal code
 * behind a common head. The referral goes through the callback in the context, which for_service
 * ties to the statistics manager.
 */
#include "tessera/listeners/advert_query_handler.h"

#include "common/text_helpers.h"
#include "tessera/core/seed_host_app.h"
#include "tessera/hub/website_refer_stat_manager.h"
#include "tessera/listeners/js_string.h"

#include <cctype>

Query_Context Query_Context::for_service(const SeedHostApp& app, const Published_File_Lookup& files) {
  // The context keeps references to `app` and `files`, so both must outlive it.
  return Query_Context{app, SeedHostApp::instance().get_program_version(), files,
                       [](const std::string& referer, const Published_File& file) {
                         // The result is ignored: a full or stopped queue loses the referral but
                         // leaves the answer unchanged.
                         Website_Refer_Stat_Manager::instance().add_stat_item(referer, file.cid.data());
                       }};
}

namespace {

// The advert text, or the default one, as string content of the answer's script.
std::string or_default(const std::string& advert, const SeedHostApp& app, const char* key) {
  return js_string_content(advert.empty() ? app.get_monitor_string(key, "") : advert);
}

}  // namespace

std::optional<Published_File> Advert_Query_Handler::find_file(const std::string& cid) const {
  bool hex = cid.size() == Query_Request::cid_length;
  // The cast matters because isxdigit is undefined for negative char values, which bytes above 127
  // can be.
  for (char c : cid) hex = hex && std::isxdigit(static_cast<unsigned char>(c));
  std::optional<Published_File> file;
  // A cid that is not hexadecimal names no file; it must not be read as the zeros it would
  // convert to.
  if (hex) {
    std::uint8_t id[id_size];
    hex40_to_id(cid.c_str(), id);
    file = context_.files.find_published_by_cid(id);
  }
  if (file) {
    KX_LOG_DEBUG(class_logger(), "find the file, cid=" << cid);
  } else {
    // The cid may be any text here, whereas the branch above logs 40 hex digits.
    KX_LOG_ERROR(class_logger(), "not find the file, cid=" << loggable_text(cid));
  }
  return file;
}

std::optional<std::string> Advert_Query_Handler::handle_query_request(const Query_Request& request,
                                                                       std::optional<std::uint32_t> peer_address) {
  const SeedHostApp& app = context_.app;
  std::string address = app.get_upload_ip_string();
  replace_all(address, ".", "_");
  const std::string head = "var quma_ad_" + address + "_" + std::to_string(app.get_upload_port()) +
                           " = {\r\nVer:\"" + context_.version + "\",\r\n";

  std::optional<Published_File> file = find_file(request.cid);
  bool domain_ok = app.auth_domains().allows(request.referer);
  bool address_ok = peer_address.has_value() && app.ip_filter().allows(*peer_address);

  std::string body;
  bool answered_with_adverts = domain_ok && address_ok && file;
  if (answered_with_adverts) {
    body = head + "Auth:\"0\",\r\nStickAD:\"" +
           or_default(file->buf_adv, app, "seedhost.advconfig.default.buffer") + "\",\r\nPauseAD:\"" +
           or_default(file->pause_adv, app, "seedhost.advconfig.default.pause") + "\",\r\nMarqueeAD:\"" +
           or_default(file->running_adv, app, "seedhost.advconfig.default.running") + "\",\r\nTextlinkAD:\"" +
           or_default(file->text_adv, app, "seedhost.advconfig.default.text") + "\"\r\n}\r\n\r\n";
  } else {
    // "1" means page and address both refused, "2" only the page, "3" only the address, "4" both
    // allowed but no such file. An unknown file asked for from a refused page therefore gets "2",
    // not "4".
    const char* code = !domain_ok && !address_ok ? "1" : !domain_ok ? "2" : !address_ok ? "3" : "4";
    body = head + "Auth:\"" + code + "\"\r\n}\r\n\r\n";
  }
  if (body.size() + 1 > body_capacity) {
    KX_LOG_ERROR(class_logger(), "fill respond body failed.");
    return std::nullopt;
  }
  std::string answer = "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\nContent-Type: application/x-javascript\r\n\r\n" + body;
  // With a four-digit length the reply head takes 103 bytes, so a body of 8088 bytes is the
  // longest that passes; one of 8089 to 8091 passes the check above and ends here.
  if (answer.size() + 1 > answer_capacity) return std::nullopt;

  // Counted only once the answer exists, so that a request that gets none counts no referral.
  if (answered_with_adverts && request.is_source && context_.record_referral) {
    context_.record_referral(request.referer, *file);
  }
  KX_LOG_INFO(class_logger(), "respond data: " << answer);
  return answer;
}
