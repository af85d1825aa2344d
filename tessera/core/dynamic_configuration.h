// Per-file and per-directory settings that inherit along the directory tree: a media file's
// own "<path>.conf", then the nearest ancestor directory's settings file, that directory's
// nearest ancestor with one, and so on up to the root file. A context's own file is re-read on
// every update; the root file is read once per run.
//
// Directory settings files are looked for, and read, once per scan of the publish directories
// (begin_scan): the walk up the tree is made once per folder and scan, not once per file and
// use, and a directory file that the operator added, changed or removed since the last scan
// counts from the next one.
//
// Only settings files take memory for the run: a context with its own file keeps a node, each
// directory file read keeps one; a folder walked in the current scan keeps its answer until
// the next scan begins. A context without its own file keeps nothing: its lookups (as those of
// a context never loaded) start at its folder's answer, or at the nearest directory file read
// so far, and loading it again looks for its own file. The one exception, which the service
// never makes: a context loaded without parents keeps a node, so that its lookups stop at it.
//
// All operations take one lock, so the file-list updater thread and the service thread may
// both use the object.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "common/config/config_reader.h"
#include "platform/logging/log.h"

class DynamicConfiguration {
 public:
  // `conf_filename` names the per-directory settings files; null takes the file name of the
  // root path ("castfiles.conf" for "../conf/castfiles.conf").
  DynamicConfiguration(const std::string& root_conf_path, const char* conf_filename = nullptr);
  ~DynamicConfiguration();
  DynamicConfiguration(const DynamicConfiguration&) = delete;
  DynamicConfiguration& operator=(const DynamicConfiguration&) = delete;

  // Loads the settings of a media file or directory and links it to its ancestors' settings
  // (only when `use_parent_conf`). False for an empty path or a context whose own settings
  // file was loaded before; a context without one is never remembered, so loading it again
  // looks for the file anew.
  bool load_config_file(const std::string& path, bool use_parent_conf);
  // Re-reads the own settings file of a context, or reads one that appeared since (the context
  // then keeps it, linked to its ancestors), and links it to its ancestors as the current scan
  // finds them. False for an empty path.
  bool update_config_file(const std::string& path, bool flag = false);

  // Starts a scan: from now on the directory settings files are looked for, and read, again at
  // their first use.
  void begin_scan();

  // The nearest value along the context's chain that differs from `default_value`; a value
  // equal to the default does not stop the walk. A null context reads the root file; a null
  // key gives the default. A context without its own settings file reads along its
  // directories, unless there is no per-directory file name (then it gives the default).
  int get_int_in_context(const char* context, const char* key, int default_value);
  // The same for texts; with a null default a value counts when it is not empty.
  std::string get_string_in_context(const char* context, const char* key, const char* default_value);

  const std::string& dir_conf_filename() const { return dir_conf_filename_; }

 private:
  KX_CLASS_LOGGER("DynamicConfiguration")

  struct Node {
    std::unique_ptr<ConfigReader> reader;  // null when the file is missing or unreadable
    Node* parent = nullptr;                // null only for the root and for unlinked contexts
    bool linked = false;                   // contexts: loaded with their parents
    std::uint64_t scan = 0;                // directory files: the scan that read and linked it
  };

  static std::string context_key(const std::string& path);
  std::unique_ptr<ConfigReader> load_reader(const std::string& path);
  // Adds the node of a context's own settings file, linked to its ancestors when `linked`.
  void add_context(const std::string& key, std::unique_ptr<ConfigReader> reader, bool linked);
  // The nearest ancestor directory file of `key` (read and linked in this scan), or the root.
  Node* find_parent(const std::string& key);
  // The node of a directory file, read and linked in this scan; null when it never read.
  Node* directory_file(const std::string& path);
  // The nearest directory file above `key` as known already, or the root; no disk access.
  const Node* nearest_read_directory(const std::string& key) const;
  const Node* find_context(const char* context);
  // Whether `key` is the settings file of its own folder (then its parents start above it).
  bool is_folder_file(const std::string& key, const std::string& folder) const;

  std::mutex lock_;
  Node root_;
  std::string dir_conf_filename_;
  std::uint64_t scan_ = 0;
  // Only contexts that have their own settings file, or that were loaded without parents.
  std::map<std::string, std::unique_ptr<Node>> contexts_;
  std::map<std::string, std::unique_ptr<Node>> dir_files_;
  // Folder (with its final '/') → its nearest directory file or the root, as this scan found it.
  std::unordered_map<std::string, Node*> folders_;
};
