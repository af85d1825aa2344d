// Per-file and per-directory settings that inherit along the directory tree: a media file's
// own "<path>.conf", then the nearest ancestor directory's settings file, that directory's
// nearest ancestor with one, and so on up to the root file. A context's own file is re-read on
// every update; directory files and the root file are read once per run.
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
  // (only when `use_parent_conf`). False for an empty path or a context loaded before.
  bool load_config_file(const std::string& path, bool use_parent_conf);
  // Re-reads the own settings file of a context loaded before; false when it was not.
  bool update_config_file(const std::string& path, bool flag = false);

  // The nearest value along the context's chain that differs from `default_value`; a value
  // equal to the default does not stop the walk. A null context reads the root file; a null
  // key, or a context never loaded, gives the default.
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
  void link_parents(const std::string& path, Node& node);
  const Node* find_context(const char* context);

  std::mutex lock_;
  Node root_;
  std::string dir_conf_filename_;
  std::map<std::string, std::unique_ptr<Node>> contexts_;
  std::map<std::string, std::unique_ptr<Node>> dir_files_;
};
