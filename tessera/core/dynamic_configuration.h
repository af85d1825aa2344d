// Per-file and per-directory settings that inherit along the directory tree: a media file's
// own "<path>.conf", then the nearest ancestor directory's settings file, that directory's
// nearest ancestor with one, and so on up to the root file. A context's own file is re-read on
// every update; directory files and the root file are read once per run.
//
// Only settings files take memory for the run: a context with its own file keeps a node (with
// the parent found when it was loaded), each directory file read keeps one. A context without
// its own file keeps nothing, however many are loaded: its lookups (as those of a context never
// loaded) start at the nearest directory file read so far, and loading it again looks for its
// own file and reads the directory files on its way up that were not read yet. The one
// exception, which the service never makes: a context loaded without parents keeps a node,
// so that its lookups stop at it.
//
// All four operations take one lock, so the file-list updater thread and the service thread
// may both use the object.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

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
  // then keeps it, linked to its ancestors). False for an empty path.
  bool update_config_file(const std::string& path, bool flag = false);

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
  };

  static std::string context_key(const std::string& path);
  std::unique_ptr<ConfigReader> load_reader(const std::string& path);
  // Adds the node of a context's own settings file, linked to its ancestors when `linked`.
  void add_context(const std::string& key, std::unique_ptr<ConfigReader> reader, bool linked);
  // The nearest ancestor directory file of `path` (read and linked on first use), or the root.
  Node* find_parent(const std::string& path);
  // The nearest directory file above `key` among those read, or the root; no disk access.
  const Node* nearest_read_directory(const std::string& key) const;
  const Node* find_context(const char* context);

  std::mutex lock_;
  Node root_;
  std::string dir_conf_filename_;
  // Only contexts that have their own settings file, or that were loaded without parents.
  std::map<std::string, std::unique_ptr<Node>> contexts_;
  std::map<std::string, std::unique_ptr<Node>> dir_files_;
};
