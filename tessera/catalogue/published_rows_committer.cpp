/*
 * Ties the catalogue's row changes to a deferred commit: the hook set at construction calls
 * request, and the base class later runs commit_published_rows.
 */
#include "tessera/catalogue/published_rows_committer.h"

#include "tessera/catalogue/seed_file_list.h"

Published_Rows_Committer::Published_Rows_Committer(SeedFileList& list, const ACE_Time_Value& delay,
                                                   proactor::Proactor* loop)
    : Deferred_Write([&list] { return list.commit_published_rows(); }, delay, ACE_Time_Value(retry_delay_seconds), loop),
      list_(list) {
  list_.set_row_batching([this] { request(); });
}

Published_Rows_Committer::~Published_Rows_Committer() {
  // The hook captures this object, so it is taken out before the last flush and before the object
  // goes.
  list_.set_row_batching(nullptr);
  flush();
}

bool Published_Rows_Committer::finish() {
  const bool committed = write_now();
  list_.close_published_database();
  return committed;
}

Published_Rows_Committer& Published_Rows_Committer::instance() {
  static Published_Rows_Committer committer(live_seedfile_list());
  return committer;
}
