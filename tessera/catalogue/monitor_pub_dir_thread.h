// MonitorPubDirThread: the worker thread with two periodic jobs. At one interval it walks the
// auto-publish directory (seedhost.scan.pubdir) and hands media files that are new, or have
// grown since they were handed over, to the Publisher; at another it writes the play URL of
// every loaded file of the catalogue into the play-URL file ("../dat/auto_url.txt"), one a line.
// Both intervals default to an hour; the first walk and write come one interval after start.
#pragma once

#include "platform/logging/log.h"
#include "tessera/core/kx_thread.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class SeedFileList;

class MonitorPubDirThread : public KXThread {
 public:
  KX_CLASS_LOGGER("MonitorPubDirThread")

  // One file found by the walk.
  struct ScannedFile {
    std::string path;
    std::uint64_t size = 0;
  };

  // Takes the paths of one walk.
  using Publish_Paths = std::function<void(const std::vector<std::string>& paths)>;

  // The process-wide thread over the live catalogue, handing paths to the Publisher.
  static MonitorPubDirThread& instance();

  MonitorPubDirThread(SeedFileList& catalogue, Publish_Paths publish);
  ~MonitorPubDirThread() override;

  // One walk of the auto-publish directory; the number of paths handed over.
  int scan_pub_dir();
  // One write of the play-URL file: the number of URLs; -1 when the file is disabled or its
  // folder cannot be made, -2 when it cannot be opened.
  int write_url_file();

  // The size and play URL in a media file's seed index record; false without a readable one.
  static bool read_idx_info(const std::string& path, std::uint64_t& size, std::string& url);
  // True when another process holds the file open for writing, or it cannot be opened.
  static bool is_file_busy(const std::string& path);

 protected:
  void run() override;

 private:
  SeedFileList& catalogue_;
  Publish_Paths publish_;
  std::map<std::string, ScannedFile> known_files_;  // handed over, with their size then
};
