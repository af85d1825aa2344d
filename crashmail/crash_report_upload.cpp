/*
 * Sends one crash report: the file is gzipped into memory, then posted with the report's values in
 * the URL. upload joins the two steps and turns their outcome into one of three results, with
 * retired for a body that is too large or empty. The stop flag is checked between the steps and,
 * through libcurl's progress callback, during the transfer.
 */
#include "crashmail/crash_report_upload.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <memory>

namespace crashmail {
namespace {

constexpr long k_connect_timeout_s = 10;
constexpr long k_total_timeout_s = 60;

// A nonzero return makes libcurl abort the transfer, so post ends with failed.
int on_progress(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(stop)->load() ? 1 : 0;
}

std::size_t discard_body(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// If libcurl cannot encode the value, the parameter is sent empty rather than the upload given up.
std::string escaped(CURL* curl, const std::string& value) {
  char* text = curl_easy_escape(curl, value.data(), static_cast<int>(value.size()));
  if (text == nullptr) return {};
  std::string result(text);
  curl_free(text);
  return result;
}

// "host[:port]" of "http://host[:port][/...]".
std::string host_of(const std::string& server) {
  std::size_t from = server.find("://");
  from = from == std::string::npos ? 0 : from + 3;
  std::size_t to = server.find('/', from);
  return server.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

}  // namespace

// The stop flag is kept by reference and must outlive this object. Final slashes go because post
// appends a path that begins with one.
Crash_Report_Upload::Crash_Report_Upload(std::string server, const std::atomic<bool>& stop)
    : server_(std::move(server)), stop_(stop) {
  while (!server_.empty() && server_.back() == '/') server_.pop_back();
}

bool Crash_Report_Upload::compress_file(const std::string& path, std::string& gzip, bool& too_large) {
  too_large = false;
  gzip.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  z_stream stream{};
  // 15 + 16: a gzip wrapper around the deflate stream.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    ::close(fd);
    return false;
  }
  // The output is bounded by the limit: a report that compresses beyond it stops early.
  unsigned char out[k_max_compressed_report + 1];
  stream.next_out = out;
  stream.avail_out = sizeof out;
  unsigned char in[1 << 16];
  bool ok = true;
  int flush = Z_NO_FLUSH;
  while (ok) {
    // New input is read only once deflate has used up the last block. After the end of the file,
    // flush stays Z_FINISH, so later rounds only drain output.
    if (stream.avail_in == 0 && flush == Z_NO_FLUSH) {
      ssize_t n = ::read(fd, in, sizeof in);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ok = false;
        break;
      }
      stream.next_in = in;
      stream.avail_in = static_cast<uInt>(n);
      if (n == 0) flush = Z_FINISH;
    }
    int rc = deflate(&stream, flush);
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) ok = false;
    // The stream has not ended here, so a full buffer means that the gzip form needs more room
    // than the limit allows.
    if (stream.avail_out == 0) {
      too_large = true;
      ok = false;
    }
  }
  const std::size_t size = sizeof out - stream.avail_out;
  deflateEnd(&stream);
  ::close(fd);
  if (!ok) return false;
  gzip.assign(reinterpret_cast<const char*>(out), size);
  return true;
}

Crash_Report_Upload::Result Crash_Report_Upload::upload(const std::string& detail_path, const Report_Values& values) {
  std::string body;
  bool too_large = false;
  if (!compress_file(detail_path, body, too_large)) return too_large ? retired : failed;
  if (body.empty()) return retired;
  if (stop_.load()) return failed;
  return post(body, values);
}

Crash_Report_Upload::Result Crash_Report_Upload::post(const std::string& body, const Report_Values& values) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return failed;
  CURL* c = curl.get();
  // The values come from an editable file: each is percent-encoded, so that no blank or line
  // break can change the request line or add headers.
  std::string url = server_ + "/cgi-bin/crashmail.fcgi?AppName=" + escaped(c, values.app_name) +
                    "&AppVersion=" + escaped(c, values.app_version) + "&ExceptCode=" + escaped(c, values.except_code) +
                    "&ExceptAddr=" + escaped(c, values.except_addr);
  curl_slist* headers = nullptr;
  const std::string host_line = "Host: " + host_of(server_);
  // "Expect:" and "Content-Type:" have no value, which makes libcurl leave out the headers it
  // would add itself. An encoded answer needs no decoding because the body is discarded.
  for (const char* line : {host_line.c_str(), "Accept-Encoding: gzip, deflate", "Connection: Keep-Alive",
                           "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727)",
                           "Accept: */*", "Expect:", "Content-Type:"}) {
    headers = curl_slist_append(headers, line);
  }
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers, &curl_slist_free_all);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  // libcurl keeps the pointer without copying, so body must live until the transfer ends; gzip
  // data can hold zero bytes, hence the explicit size.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, k_connect_timeout_s);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, k_total_timeout_s);
  // libcurl calls the progress function only with this set to 0; otherwise a stop request would
  // have to wait for the transfer to end.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(&stop_));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard_body);
  if (curl_easy_perform(c) != CURLE_OK) return failed;
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // Redirects are not followed by default, so a 301 counts as failed.
  return status == 200 ? accepted : failed;
}

}  // namespace crashmail
