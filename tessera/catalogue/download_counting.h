// What the catalogue tells the download-count bookkeeping: files that join and leave it, the
// periodic down-times query, and the movie id of a file that a synchronisation drops. Start-up
// gives the live catalogue an implementation; without one the catalogue counts nothing.
// Called on the thread that changes the catalogue, with the catalogue's lock held: an
// implementation must not call back into the catalogue.
#pragma once

#include <cstddef>
#include <cstdint>

class Download_Counting {
 public:
  virtual ~Download_Counting() = default;

  virtual void register_cid_downtimes(const std::uint8_t* cid, std::size_t length, std::uint64_t filesize) = 0;
  virtual void unregister_cid_downtimes(const std::uint8_t* cid, std::size_t length, std::uint64_t filesize) = 0;
  // `counters`: the file's five slot counters.
  virtual void query_cid_downtimes(const std::uint8_t* cid, std::size_t length, std::uint64_t filesize,
                                   std::uint64_t uploaded, const std::uint32_t counters[5]) = 0;
  virtual void cancel_movie(std::uint32_t mid) = 0;
};
