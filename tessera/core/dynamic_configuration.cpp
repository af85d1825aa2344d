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
  if (!root_.reader->load()) {
    KX_LOG_WARN(class_logger(), "failed to load root dynamic config file: " << root_conf_path);
  }
  dir_conf_filename_ = conf_filename != nullptr ? conf_filename : get_file_name(root_conf_path);
  if (dir_conf_filename_.empty()) KX_LOG_WARN(class_logger(), "dir default config filename is empty!!");
}

DynamicConfiguration::~DynamicConfiguration() = default;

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
  if (contexts_.count(key) != 0) return false;
  const bool linked = use_parent_conf && !dir_conf_filename_.empty();
  if (linked) {
    KX_LOG_DEBUG(class_logger(), "try to load parents of dynamic config file '" << key << "'");
  } else {
    KX_LOG_DEBUG(class_logger(), "use_parent_conf=" << use_parent_conf << ", m_dir_conf_filename=" << dir_conf_filename_);
  }
  if (path_exists(key, true)) {
    add_context(key, load_reader(key), linked);
    return true;
  }
  KX_LOG_DEBUG(class_logger(), "config file '" << key << "' not exists!");
  if (linked) {
    // Nothing is kept for the context: its lookups find the directory files read here.
    find_parent(key);
  } else if (!dir_conf_filename_.empty()) {
    // Its lookups must stop at the context rather than go on to the directories.
    add_context(key, nullptr, false);
  }
  return true;
}

void DynamicConfiguration::add_context(const std::string& key, std::unique_ptr<ConfigReader> reader, bool linked) {
  auto node = std::make_unique<Node>();
  node->reader = std::move(reader);
  node->linked = linked;
  if (linked) node->parent = find_parent(key);
  contexts_.emplace(key, std::move(node));
}

bool DynamicConfiguration::is_folder_file(const std::string& key, const std::string& folder) const {
  return key.size() == folder.size() + dir_conf_filename_.size() && key.starts_with(folder) &&
         key.ends_with(dir_conf_filename_);
}

// Every step goes to a strictly shorter folder (get_parent_dir), and a settings file is never
// its own parent, so the walk ends at "/" and the chain holds no cycle.
DynamicConfiguration::Node* DynamicConfiguration::find_parent(const std::string& key) {
  const std::string folder = get_parent_dir(key);
  // A folder's own settings file has its parents above the folder: its answer is not the
  // folder's.
  const bool folder_answer = !is_folder_file(key, folder);
  if (folder_answer) {
    auto known = folders_.find(folder);
    if (known != folders_.end()) return known->second;
  }
  Node* parent = &root_;
  for (std::string dir = folder; dir != "/"; dir = get_parent_dir(dir)) {
    std::string candidate = dir + dir_conf_filename_;
    if (candidate == key || !path_exists(candidate, true)) continue;
    if (Node* node = directory_file(candidate)) {
      KX_LOG_DEBUG(class_logger(), "config item '" << key << "' parent is '" << candidate << "'");
      parent = node;
      break;
    }
  }
  if (parent == &root_) KX_LOG_DEBUG(class_logger(), "config item '" << key << "' parent is 'root'");
  if (folder_answer) folders_.emplace(folder, parent);
  return parent;
}

DynamicConfiguration::Node* DynamicConfiguration::directory_file(const std::string& path) {
  auto known = dir_files_.find(path);
  Node* node = known != dir_files_.end() ? known->second.get() : nullptr;
  if (node != nullptr && node->scan == scan_) return node;
  if (node == nullptr) {
    auto reader = load_reader(path);
    if (!reader) return nullptr;
    auto made = std::make_unique<Node>();
    made->reader = std::move(reader);
    node = dir_files_.emplace(path, std::move(made)).first->second.get();
  } else if (!node->reader->load()) {
    // Unreadable now: the values read at an earlier scan stand.
    KX_LOG_WARN(class_logger(), "failed to load config file: " << path);
  }
  // Marked before its parents are linked: the walk above it never comes back to it.
  node->scan = scan_;
  node->parent = find_parent(path);
  return node;
}

const DynamicConfiguration::Node* DynamicConfiguration::nearest_read_directory(const std::string& key) const {
  const std::string folder = get_parent_dir(key);
  if (!is_folder_file(key, folder)) {
    auto known = folders_.find(folder);
    if (known != folders_.end()) return known->second;
  }
  for (std::string dir = folder; dir != "/"; dir = get_parent_dir(dir)) {
    std::string candidate = dir + dir_conf_filename_;
    if (candidate == key) continue;
    auto known = dir_files_.find(candidate);
    if (known != dir_files_.end()) return known->second.get();
  }
  return &root_;
}

void DynamicConfiguration::begin_scan() {
  std::lock_guard<std::mutex> guard(lock_);
  ++scan_;
  folders_.clear();
}

bool DynamicConfiguration::update_config_file(const std::string& path, bool) {
  KX_LOG_DEBUG(class_logger(), "start update_config_file!! '" << path << "'");
  if (path.empty()) return false;
  std::lock_guard<std::mutex> guard(lock_);
  std::string key = context_key(path);
  KX_LOG_DEBUG(class_logger(), "try to update dynamic config file '" << key << "'");
  auto found = contexts_.find(key);
  if (found == contexts_.end()) {
    // A context without its own file was not kept: one that appeared since joins as a load
    // would add it.
    if (!path_exists(key, true)) {
      KX_LOG_DEBUG(class_logger(), "config file '" << key << "' not exists!");
    } else {
      add_context(key, load_reader(key), !dir_conf_filename_.empty());
    }
    return true;
  }
  Node& node = *found->second;
  if (!node.reader) {
    if (!path_exists(key, true)) {
      KX_LOG_DEBUG(class_logger(), "config file '" << key << "' not exists!");
    } else {
      node.reader = load_reader(key);
    }
  } else if (!node.reader->load()) {
    KX_LOG_WARN(class_logger(), "reload dynamic confile file '" << key << "' failed!");
  }
  // Its directories as this scan finds them.
  if (node.linked) node.parent = find_parent(key);
  return true;
}

const DynamicConfiguration::Node* DynamicConfiguration::find_context(const char* context) {
  if (context == nullptr) return &root_;
  std::string key = context_key(context);
  auto found = contexts_.find(key);
  if (found != contexts_.end()) return found->second.get();
  // Without a per-directory file name nothing but a context's own file is ever read.
  if (dir_conf_filename_.empty()) return nullptr;
  return nearest_read_directory(key);
}

int DynamicConfiguration::get_int_in_context(const char* context, const char* key, int default_value) {
  if (key == nullptr) return default_value;
  std::lock_guard<std::mutex> guard(lock_);
  int value = default_value;
  for (const Node* node = find_context(context); node != nullptr; node = node->parent) {
    if (!node->reader) continue;
    value = node->reader->get_int(key, default_value);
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
  std::string value = fallback;
  for (const Node* node = find_context(context); node != nullptr; node = node->parent) {
    if (!node->reader) continue;
    value = node->reader->get_string(key, fallback.c_str());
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
