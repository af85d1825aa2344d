/*
 * Joins the catalogue and the statistics code through thin forwarders. Download-count calls go to
 * the CIDDownTimesHandler instance, fetched on each call so that no pointer is kept, and the
 * timers' calls go to the list given at construction. Only published_cid_list does work of its
 * own, filtering a walk over the records.
 */
#include "tessera/catalogue/catalogue_statistics.h"

#include "tessera/catalogue/seed_file_list.h"
#include "tessera/hub/cid_down_times_handler.h"

void CID_Down_Times_Counting::register_cid_downtimes(const std::uint8_t* cid, std::size_t length,
                                                     std::uint64_t filesize) {
  CIDDownTimesHandler::instance()->register_cid_downtimes(cid, length, filesize);
}

void CID_Down_Times_Counting::unregister_cid_downtimes(const std::uint8_t* cid, std::size_t length,
                                                       std::uint64_t filesize) {
  CIDDownTimesHandler::instance()->unregister_cid_downtimes(cid, length, filesize);
}

void CID_Down_Times_Counting::query_cid_downtimes(const std::uint8_t* cid, std::size_t length, std::uint64_t filesize,
                                                  std::uint64_t uploaded, const std::uint32_t counters[5]) {
  CIDDownTimesHandler::instance()->query_cid_downtimes(cid, length, filesize, uploaded, counters);
}

void CID_Down_Times_Counting::cancel_movie(std::uint32_t mid) { CIDDownTimesHandler::instance()->cancel_movie(mid); }

void Catalogue_Stat_Source::query_down_times() { list_.query_down_times(); }

void Catalogue_Stat_Source::write_session_stat(int fd, bool all, bool block_scores) {
  list_.write_session_stat(fd, all, block_scores);
}

std::vector<Cid_List_Entry> published_cid_list(SeedFileList& list) {
  std::vector<Cid_List_Entry> entries;
  // Counting and walking are separate calls, so this is a hint and not a limit.
  entries.reserve(static_cast<std::size_t>(list.count_published()));
  list.for_each_record([&entries](const SeedFileInfo& r) {
    // The walk is not limited to published records, so they are picked out here.
    if (r.is_published()) entries.push_back(Cid_List_Entry{r.cid, r.gcid, r.filesize});
  });
  return entries;
}
