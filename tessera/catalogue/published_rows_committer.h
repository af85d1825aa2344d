// Published_Rows_Committer: commits the catalogue's publish database rows in batches. While it
// exists the catalogue writes its rows into one open transaction, and the first change of a
// batch arms a timer that commits it within the delay (half a second by default), so a scan
// that publishes thousands of files costs a few commits while a single change still reaches the
// file within a second. A failed commit is tried again (the catalogue rewrites its rows).
//
// Loop thread only; the catalogue's changes run on that thread too.
#pragma once

#include "tessera/catalogue/deferred_write.h"

class SeedFileList;

class Published_Rows_Committer : public Deferred_Write {
 public:
  static constexpr int default_delay_ms = 500;
  static constexpr int retry_delay_seconds = 5;

  explicit Published_Rows_Committer(SeedFileList& list, const ACE_Time_Value& delay = ACE_Time_Value(0, default_delay_ms * 1000),
                                    proactor::Proactor* loop = nullptr);
  // Commits what waits and hands the catalogue back to committing each change at once.
  ~Published_Rows_Committer() override;

  // The committer of the live catalogue on the process's event loop; made on first use.
  static Published_Rows_Committer& instance();

  // For the stop: commits whatever waits and closes the database, so that once the service
  // reads as stopped the file holds every row and nothing holds the file. False when the
  // commit failed (kept pending: the rows are written again at the next change or load).
  bool finish();

 private:
  SeedFileList& list_;
};
