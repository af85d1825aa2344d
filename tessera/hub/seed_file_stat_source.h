// What the download-count timers need of the seed-file catalogue (SeedFileList).
#pragma once

class Seed_File_Stat_Source {
 public:
  virtual ~Seed_File_Stat_Source() = default;
  // Queries the down-times of every file (CIDDownTimesHandler::query_cid_downtimes for each).
  virtual void query_down_times() = 0;
  // Appends the seed-file session statistics lines to the file open for appending at `fd`.
  // all: files without uploads since the last query too; block_scores: their block scores.
  virtual void write_session_stat(int fd, bool all, bool block_scores) = 0;
};
