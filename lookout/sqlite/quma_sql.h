// The console's local databases, as free functions that open their file, run their statements
// and close it again (logger "StatQuery"):
// - the referral statistics file base + "stat/stat_ref": the publish service writes one table a
//   day ("stat_" + YYYYMMDD of the local date); the console sums each finished day into its own
//   table `ref_total` and answers date-range queries from it;
// - the all-files snapshot base + "dat/allfiles_snapshot": table `allfiles` (filepath, the
//   primary key), built by relocator; the console counts and lists folders from it and replaces
//   a folder's rows when it walks that folder.
// `base` is the installation folder with its trailing '/'. Folder texts end in '/'; a folder
// holds every path that begins with its text, compared byte for byte.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// One row of a referral range query, as the database's text of the values.
struct RefTotalRow {
  std::string domain;
  std::string movie_count;  // the largest daily count of distinct files of the domain
  std::string play_count;   // the plays of the domain summed over the range
};

// The text of the local calendar day holding a time: YYYYMMDD (`date_string`).
using Day_Text_Fn = std::string (*)(std::int64_t);

// Sums each of the seven days before the day of `now` that has no `ref_total` rows yet.
void invokeDBStatRef(const std::string& base, std::time_t now, Day_Text_Fn day_text);

// The rows of the days from `from` to `to` (inclusive), keyed by row number as text from "1".
// 0 success, -1 the database did not open, -2 the query failed, -3 no row (an empty result has
// no columns).
int queryDBStatRef(const std::string& base, const std::string& from, const std::string& to,
                   std::map<std::string, RefTotalRow>& out);

// The rows of every file in the folder's tree.
void deleteDBFilesUnder(const std::string& base, const std::string& dir);
// The rows of the folder's tree (or of its direct files: a name with a '.' and no '/' followed by
// a '.') replaced by `paths`: the delete and the inserts commit together, so a reader sees the
// old rows or the new ones, never none; a path listed twice skips only its own second row.
void replaceDBFilesUnder(const std::string& base, const std::string& dir, const std::vector<std::string>& paths);
void replaceDBFilesIn(const std::string& base, const std::string& dir, const std::vector<std::string>& paths);
// The paths, ordered byte for byte.
std::vector<std::string> queryDBFilesUnder(const std::string& base, const std::string& dir);
std::vector<std::string> queryDBFilesIn(const std::string& base, const std::string& dir);
// The paths of the folder's tree in the same order, each handed to `visit` without a copy (a
// view valid during the call); false when the database did not open or the query failed.
bool visitDBFilesUnder(const std::string& base, const std::string& dir,
                       const std::function<void(std::string_view)>& visit);

// The same on the installation of this program (`AppPaths::basePath`), at the current time.
void invokeDBStatRef();
int queryDBStatRef(const std::string& from, const std::string& to, std::map<std::string, RefTotalRow>& out);
void deleteDBFilesUnder(const std::string& dir);
void replaceDBFilesUnder(const std::string& dir, const std::vector<std::string>& paths);
void replaceDBFilesIn(const std::string& dir, const std::vector<std::string>& paths);
std::vector<std::string> queryDBFilesUnder(const std::string& dir);
std::vector<std::string> queryDBFilesIn(const std::string& dir);
bool visitDBFilesUnder(const std::string& dir, const std::function<void(std::string_view)>& visit);
