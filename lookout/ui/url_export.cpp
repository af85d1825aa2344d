/*
 * Turns a list of file paths into a text file of play URLs in two passes. The first looks up each
 * path, splits its record with parts and keeps the published ones in range in a sorted map; the
 * second applies the keyword and writes the lines. Sorting comes first because format 0 starts a
 * folder heading whenever the folder differs from that of the line before.
 */
#include "lookout/ui/url_export.h"

#include <fstream>
#include <map>

Export_Record Url_Export::parts(SeedFileRecord record) {
  Export_Record out;
  out.record = std::move(record);
  const std::string& url = out.record.quma_url;
  // The head ends at the third '/' from offset 8: past the scheme's "//", the host and two
  // path segments.
  int error = 0;
  std::string::size_type at = url.find('/', 8);
  for (int n = 1; n <= 3 && error == 0; ++n) {
    if (at == std::string::npos) {
      error = n;
    } else if (n < 3) {
      at = url.find('/', at + 1);
    }
  }
  if (error != 0) {
    KX_LOG_ERROR(class_logger(), "quma url error: " << error);
  } else {
    out.url_head = url.substr(0, at + 1);
  }
  // The name parts come from the path alone: a bad URL still leaves the file's name to write.
  const std::string& path = out.record.path;
  const std::string::size_type cut = path.rfind('/');
  if (cut == std::string::npos) {
    KX_LOG_ERROR(class_logger(), "quma url error: name");
    return out;
  }
  // "/m/a.mp4" gives the name "a.mp4" and the folder "/m/".
  out.name = path.substr(cut + 1);
  out.dir = path.substr(0, cut + 1);
  KX_LOG_DEBUG(class_logger(),
               "get_seed_file_info--path=" << out.dir << ", file=" << out.name << ", url_head=" << out.url_head);
  return out;
}

bool Url_Export::write(Url_Export_Options options, const std::vector<std::string>& files, const Lookup& lookup) {
  KX_LOG_INFO(class_logger(), "doAdvanceExport mode=" << options.mode << ", path=" << options.path
                                                      << ", isUsetime=" << options.use_time << ", begin="
                                                      << options.begin << ", end=" << options.end
                                                      << ", isUseKeyword=" << options.use_keyword
                                                      << ", keyword=" << options.keyword);
  // An empty keyword is found in every URL, so it would filter nothing yet still write the keyword
  // line. Options came by value, so the caller's copy keeps its flag.
  if (options.use_keyword && options.keyword.empty()) {
    KX_LOG_INFO(class_logger(), "keyword is empty, so isUseKeyword change to false");
    options.use_keyword = false;
  }
  // Truncates at once: an earlier export at this path is gone even if no file is selected.
  std::ofstream out(options.path, std::ios::binary | std::ios::trunc);
  if (!out) {
    KX_LOG_ERROR(class_logger(), "open file fail: " << options.path);
    return false;
  }
  KX_LOG_DEBUG(class_logger(), "open file success: " << options.path);

  // Published files in range, once each, in byte order of their paths.
  std::map<std::string, Export_Record> selected;
  for (const std::string& file : files) {
    if (selected.count(file) != 0) continue;
    Export_Record r = parts(lookup(file));
    if (r.record.state != 2) continue;
    if (options.use_time &&
        (r.record.last_modify_time < options.begin || r.record.last_modify_time > options.end)) {
      KX_LOG_DEBUG(class_logger(), "not select file because of time: " << r.record.quma_url);
      continue;
    }
    // Copied before the call because the same call moves r, and its path with it, into the map.
    const std::string key = r.record.path;
    selected.emplace(key, std::move(r));
  }
  KX_LOG_INFO(class_logger(), "export_type = " << options.type);

  const char* eol = "\r\n";
  if (options.use_keyword) out << "关键字是: " << options.keyword << eol;
  std::string last_dir;
  bool first = true;
  for (const auto& [path, r] : selected) {
    if (options.use_keyword && r.record.quma_url.find(options.keyword) == std::string::npos) {
      KX_LOG_DEBUG(class_logger(), "not select file because of keyword: " << r.record.quma_url);
      continue;
    }
    switch (options.type) {
      case 0:
        // Testing `first` gives the first line a heading even when its folder is empty and so
        // equals last_dir. A folder can be headed twice: "/m/a", "/m/b/x", "/m/c" sort in that
        // order, so "/m/" appears again after "/m/b/".
        if (first || r.dir != last_dir) out << eol << r.dir << eol;
        last_dir = r.dir;
        out << r.url_head << r.name << eol;
        break;
      case 1:
        out << r.url_head << r.name << eol;
        break;
      default:
        out << r.record.quma_url << eol;
        break;
    }
    // Reached only by written records, so those the keyword skips do not use up the first heading.
    first = false;
  }
  // Closing flushes the buffer, so a write that fails only then is still caught by the test below.
  out.close();
  if (!out) {
    KX_LOG_ERROR(class_logger(), "open file fail: " << options.path);
    return false;
  }
  return true;
}
