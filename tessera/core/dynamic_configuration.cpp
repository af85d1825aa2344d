/*
 * Answers settings lookups by following a chain of nodes, from a context's own node through the
 * directory nodes above it to the root node. Loading a context creates its node and links it to a
 * parent, updating re-reads its own file and leaves the link alone, and a lookup walks the parent
 * pointers under the same lock. A context has to be loaded before it can be updated or looked up.
 * Chains share directory nodes, so relinking one directory node changes the chain of each context
 * below it.
 */
#include "tessera/core/dynamic_configuration.h"

#include "common/text_helpers.h"
#include "tessera/core/path_helpers.h"

DynamicConfiguration::DynamicConfiguration(const std::string& root_conf_path, const char* conf_filename) {
  if (conf_filename != nullptr) {
    KX_LOG_DEBUG(class_logger(), "root_conf_path=" << root_conf_path << ", conf_filename=" << conf_filename);
  } else {
    KX_LOG_DEBUG(class_logger(), "root_conf_path=" << root_conf_path);
  }
  root_.reader = std::make_unique<ConfigReader>(root_conf_path);
  // A failed load leaves the reader in place, so root_.reader is not null after construction and a
  // lookup that reaches the root still asks it.
  if (!root_.reader->load()) {
    KX_LOG_WARN(class_logger(), "failed to load root dynamic config file: " << root_conf_path);
  }
  dir_conf_filename_ = conf_filename != nullptr ? conf_filename : get_file_name(root_conf_path);
  // With an empty name load_config_file links no parent, so a context then sees its own file and
  // not even the root.
  if (dir_conf_filename_.empty()) KX_LOG_WARN(class_logger(), "dir default config filename is empty!!");
}

DynamicConfiguration::~DynamicConfiguration() = default;

// Gives load, update and lookup the same map key: "a.mp4" and "a.mp4.conf" both name the context
// "a.mp4.conf".
std::string DynamicConfiguration::context_key(const std::string& path) {
  return ends_with(path, ".conf") ? path : path + ".conf";
}

std::unique_ptr<ConfigReader> DynamicConfiguration::load_reader(const std::string& path) {
  auto reader = std::make_unique<ConfigReader>(path);
  if (reader->load()) return reader;
  KX_LOG_WARN(class_logger(), "failed to load config file: " << path);
  return nullptr;
}

bool DynamicConfiguration::load_config_file(const std::string& path, bool use_parent_conf) {
  if (path.empty()) return false;
  std::lock_guard<std::mutex> guard(lock_);
  std::string key = context_key(path);
  // The node goes in before the file is looked for, so a context without a settings file counts as
  // loaded too, and update_config_file can fill in its reader later.
  auto [at, added] = contexts_.try_emplace(key);
  if (!added) return false;
  Node& node = at->second;
  if (path_exists(key, true)) {
    node.reader = load_reader(key);
  } else {
    KX_LOG_DEBUG(class_logger(), "config file '" << key << "' not exists!");
  }
  if (use_parent_conf && !dir_conf_filename_.empty()) {
    KX_LOG_DEBUG(class_logger(), "try to load parents of dynamic config file '" << key << "'");
    node.parent = find_parent(get_parent_dir(key), key);
  } else {
    KX_LOG_DEBUG(class_logger(), "use_parent_conf=" << use_parent_conf << ", m_dir_conf_filename=" << dir_conf_filename_);
  }
  return true;
}

// Each step goes to a strictly shorter folder (get_parent_dir), and a directory file's parent
// is looked for above its own folder, so the walk ends at "/" and the chain holds no cycle. A
// context that is itself a folder's settings file has that folder's directory node, a node of
// its own, as parent.
DynamicConfiguration::Node* DynamicConfiguration::find_parent(const std::string& dir, const std::string& path) {
  auto known = walked_.find(dir);
  if (known != walked_.end()) return known->second;
  Node* parent = &root_;
  // From "/a/b/" with the name "x.conf" this tries "/a/b/x.conf", then "/a/x.conf"; at "/" it
  // stops without looking there, and the root node stays the parent.
  for (std::string folder = dir; folder != "/"; folder = get_parent_dir(folder)) {
    std::string candidate = folder + dir_conf_filename_;
    if (!path_exists(candidate, true)) continue;
    Node* node = directory_node(candidate, path);
    if (node == nullptr) continue;
    // The chain above a directory file is searched once a scan, by the first walk that meets it.
    if (node->linked_scan != scan_) {
      // A new node has linked_scan 0 while scan_ starts at 1, so its chain is searched the first
      // time a walk meets it.
      node->linked_scan = scan_;
      node->parent = find_parent(get_parent_dir(folder), candidate);
    }
    parent = node;
    break;
  }
  if (parent == &root_) KX_LOG_DEBUG(class_logger(), "config item '" << path << "' parent is 'root'");
  // Only the folder the walk started from is remembered; a folder passed on the way gets its own
  // entry when a walk starts there.
  walked_.emplace(dir, parent);
  return parent;
}

DynamicConfiguration::Node* DynamicConfiguration::directory_node(const std::string& file, const std::string& path) {
  auto known = dir_files_.find(file);
  if (known != dir_files_.end()) return &known->second;
  // An unreadable file makes no node: a later walk tries it again.
  std::unique_ptr<ConfigReader> reader = load_reader(file);
  if (!reader) return nullptr;
  KX_LOG_DEBUG(class_logger(), "config item '" << path << "' parent is '" << file << "'");
  // Parent links and walked_ keep the address of this node, which holds because a std::map does
  // not move its elements when others are inserted.
  Node& node = dir_files_[file];
  node.reader = std::move(reader);
  return &node;
}

void DynamicConfiguration::begin_scan() {
  std::lock_guard<std::mutex> guard(lock_);
  ++scan_;
  // Without this, find_parent would return the previous scan's answer before it reached the
  // linked_scan test.
  walked_.clear();
}

// The result says only whether the context is known: a missing file or a failed reload still gives
// true. The unnamed flag has no effect.
bool DynamicConfiguration::update_config_file(const std::string& path, bool) {
  KX_LOG_DEBUG(class_logger(), "start update_config_file!! '" << path << "'");
  if (path.empty()) return false;
  std::lock_guard<std::mutex> guard(lock_);
  std::string key = context_key(path);
  KX_LOG_DEBUG(class_logger(), "try to update dynamic config file '" << key << "'");
  auto found = contexts_.find(key);
  if (found == contexts_.end()) {
    KX_LOG_WARN(class_logger(), "dynamic config file '" << key << "' not loaded before!!");
    return false;
  }
  Node& node = found->second;
  if (!node.reader) {
    // The common case, a media file without settings of its own, costs this one look.
    if (!path_exists(key, true)) {
      KX_LOG_DEBUG(class_logger(), "config file '" << key << "' not exists!");
    } else {
      // A failed read leaves the reader null, so the next update looks for the file again.
      node.reader = load_reader(key);
    }
  } else if (!node.reader->load()) {
    // The reader keeps the values it read last.
    KX_LOG_WARN(class_logger(), "reload dynamic confile file '" << key << "' failed!");
  }
  return true;
}

const DynamicConfiguration::Node* DynamicConfiguration::find_context(const char* context) {
  if (context == nullptr) return &root_;
  std::string key = context_key(context);
  auto found = contexts_.find(key);
  if (found != contexts_.end()) return &found->second;
  KX_LOG_WARN(class_logger(), "dynamic config item for '" << key << "' not found!!");
  return nullptr;
}

int DynamicConfiguration::get_int_in_context(const char* context, const char* key, int default_value) {
  if (key == nullptr) return default_value;
  std::lock_guard<std::mutex> guard(lock_);
  int value = default_value;
  for (const Node* node = find_context(context); node != nullptr; node = node->parent) {
    if (!node->reader) continue;
    value = node->reader->get_int(key, default_value);
    // With default 0, a 0 in the context's own file is passed over and a 5 in the root file is
    // returned.
    if (value != default_value) {
      KX_LOG_DEBUG(class_logger(), "found config item in context '" << node->reader->file_name() << "'");
      return value;
    }
  }
  return value;
}

std::string DynamicConfiguration::get_string_in_context(const char* context, const char* key,
                                                        const char* default_value) {
  std::string fallback = default_value != nullptr ? default_value : "";
  if (key == nullptr) return fallback;
  std::lock_guard<std::mutex> guard(lock_);
  const Node* node = find_context(context);
  if (node == nullptr) return fallback;
  std::string value = fallback;
  for (; node != nullptr; node = node->parent) {
    if (!node->reader) continue;
    value = node->reader->get_string(key, fallback.c_str());
    // With default "a", an empty value in a nearer file differs from it and ends the walk; with a
    // null default the same empty value is passed over.
    bool present = default_value != nullptr ? value != fallback : !value.empty();
    if (present) {
      KX_LOG_DEBUG(class_logger(), "found config item in context '" << node->reader->file_name() << "'");
      break;
    }
  }
  KX_LOG_DEBUG(class_logger(), "config item: " << key << "=" << value << " in context '"
                                               << (context != nullptr ? context : "") << "'");
  return value;
}
