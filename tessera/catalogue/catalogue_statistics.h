// The catalogue as the statistics side sees it: the download-count bookkeeping that the
// catalogue tells of files joining and leaving (CIDDownTimesHandler), the timers' view of the
// catalogue (down-times query and session statistics), and the published files of the hourly
// CID list report.
#pragma once

#include "tessera/catalogue/download_counting.h"
#include "tessera/hub/report_cid_list_command.h"
#include "tessera/hub/seed_file_stat_source.h"

#include <vector>

class SeedFileList;

// Forwards to the process-wide CIDDownTimesHandler, which lives until the process ends.
class CID_Down_Times_Counting : public Download_Counting {
 public:
  void register_cid_downtimes(const std::uint8_t* cid, std::size_t length, std::uint64_t filesize) override;
  void unregister_cid_downtimes(const std::uint8_t* cid, std::size_t length, std::uint64_t filesize) override;
  void query_cid_downtimes(const std::uint8_t* cid, std::size_t length, std::uint64_t filesize, std::uint64_t uploaded,
                           const std::uint32_t counters[5]) override;
  void cancel_movie(std::uint32_t mid) override;
};

// The down-times query timer and the session statistics of the statistics timer; both run on
// the service thread.
class Catalogue_Stat_Source : public Seed_File_Stat_Source {
 public:
  explicit Catalogue_Stat_Source(SeedFileList& list) : list_(list) {}

  void query_down_times() override;
  void write_session_stat(int fd, bool all, bool block_scores) override;

 private:
  SeedFileList& list_;
};

// CID, GCID and size of every published file (mid 1), in catalogue order.
std::vector<Cid_List_Entry> published_cid_list(SeedFileList& list);
