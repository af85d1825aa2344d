// The play-URL export: the published media files of a selection, optionally only those whose
// seed record was written within a time range and whose play URL holds a keyword, written to
// a text file for a web site, one of three line formats:
//   0  per folder an empty line and the folder, then per file url_head + file name
//   1  per file url_head + file name
//   2  per file its play URL
// The file's bytes are fixed: UTF-8, each line ending in CR LF; a keyword line comes first.
#pragma once

#include "lookout/core/seed_file_record.h"
#include "platform/logging/log.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Url_Export_Options {
  int mode = 0;  // 0 the tree's folder, 1 every folder, 2 the given files (logged only)
  std::string path;  // the file written
  bool use_time = false;
  std::uint64_t begin = 0;  // seconds since 1970, both ends inclusive
  std::uint64_t end = 0;
  bool use_keyword = false;
  std::string keyword;
  int type = 0;  // line format
};

// A record with the parts the export writes, computed from a copy of the seed record.
struct Export_Record {
  SeedFileRecord record;
  std::string url_head;  // the play URL up to and including the '/' after its second path segment
  std::string dir;       // the file's folder with its trailing '/'
  std::string name;      // the file's name
};

class Url_Export {
 public:
  KX_CLASS_LOGGER("MainDlg")

  using Lookup = std::function<SeedFileRecord(const std::string& path)>;

  // The record's parts. A play URL without its three '/' gives an empty url_head and logs
  // "quma url error: N"; a path without '/' gives empty folder and name parts.
  static Export_Record parts(SeedFileRecord record);

  // Writes the export of `files` (looked up through `lookup`) to options.path; false, with the
  // ERROR line, when the file cannot be written.
  static bool write(Url_Export_Options options, const std::vector<std::string>& files, const Lookup& lookup);
};
