// Per-file and per-directory settings that inherit along the directory tree: a media file's
// own "<path>.conf", then the nearest ancestor directory's settings file, that directory's
// nearest ancestor with one, and so on up to the root file.
//
// What is read when: a context's own file at its load and again at every update (the callers
// load a media file, else update it, before each use); the root file and each directory file
// once per run, when first met. A directory file that the operator edits later keeps the
// values first read until the service starts again.
//
// Each context keeps a node for the run, linked to the parent found when it was loaded: a
// directory file that appears later between the context and that parent is not seen by it.
// Directory files keep a node each, never removed. The walk up the tree that finds a parent
// is made once per folder and scan (begin_scan), not once per file: a context loaded later in
// the same scan takes its folder's answer, and a directory file's own chain above it is
// searched again once a scan, when a walk of that scan first reaches it (a directory file that
// appeared above it then joins, one that was removed leaves). So each use of a file costs one
// look for its own settings file, and a scan a few looks per folder.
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
  // (only when `use_parent_conf`). False for an empty path or a context loaded before.
  bool load_config_file(const std::string& path, bool use_parent_conf);
  // Re-reads the own settings file of a context loaded before, or reads it when it appeared
  // since; its parents stay as they were linked. False for an empty path or a context never
  // loaded.
  bool update_config_file(const std::string& path, bool flag = false);

  // A scan of the publish directories begins: contexts loaded from now on walk their folders
  // up the tree again (directory files already read are not read again).
  void begin_scan();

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
    Node* parent = nullptr;                // null for the root and for contexts without parents
    std::uint64_t linked_scan = 0;         // directory files: the scan that last searched the chain above
  };

  static std::string context_key(const std::string& path);
  std::unique_ptr<ConfigReader> load_reader(const std::string& path);
  // The nearest directory file in `dir` or above it, or the root; `path` is the file whose
  // parent is wanted, for the log.
  Node* find_parent(const std::string& dir, const std::string& path);
  // The node of an existing directory file: the one kept, or one read now; null when it
  // cannot be read.
  Node* directory_node(const std::string& file, const std::string& path);
  // The node a lookup starts from: the root for a null context, null for one never loaded.
  const Node* find_context(const char* context);

  std::mutex lock_;
  Node root_;
  std::string dir_conf_filename_;
  std::uint64_t scan_ = 1;
  std::map<std::string, Node> contexts_;
  std::map<std::string, Node> dir_files_;
  // Folder (with its final '/') → the nearest directory file in it or above it, or the root,
  // as this scan found it.
  std::unordered_map<std::string, Node*> walked_;
};
