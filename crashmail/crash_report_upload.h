// One upload of a crash report: the detail file gzip-compressed in memory and posted over HTTP
// with the report's four values in the query.
#pragma once

#include <atomic>
#include <string>

namespace crashmail {

struct Report_Values {
  std::string app_name;
  std::string app_version;
  std::string except_code;
  std::string except_addr;
};

// Largest compressed report the server takes.
inline constexpr std::size_t k_max_compressed_report = 16383;

class Crash_Report_Upload {
 public:
  enum Result { failed = 0, accepted = 1, retired = -1 };

  // `server`: "http://host[:port]"; `stop` is watched by every step.
  Crash_Report_Upload(std::string server, const std::atomic<bool>& stop);

  // accepted on status 200; retired when the compressed report is empty or too large (it can
  // never be sent); failed otherwise (the report stays for a later run).
  Result upload(const std::string& detail_path, const Report_Values& values);

  // The gzip form of the file, or false when it cannot be read or compresses beyond the limit
  // (`too_large` then true).
  static bool compress_file(const std::string& path, std::string& gzip, bool& too_large);

 private:
  Result post(const std::string& body, const Report_Values& values);

  std::string server_;
  const std::atomic<bool>& stop_;
};

}  // namespace crashmail
