// An install tree of the publish service for the memory benchmark: bin/tessera, its settings
// (every outside server on 127.0.0.1 ports where nothing listens), and a publish directory of
// media files laid out as media libraries keep them, a hundred episodes a folder.
#pragma once

#include <cstdint>
#include <string>

class Memory_Tree {
 public:
  // How the media files stand before the service starts.
  enum class Files {
    none,       // an empty publish directory and no catalogue
    catalogued, // sparse files of film sizes, each with its seed index and ".qcid" records,
                // its publish database row and its catalogue line: what a service that
                // published them left
    fresh,      // small files with distinct bytes and no records: everything to publish
  };

  // Makes the tree below `parent`; `closed_port` is where hubs and servers are looked for.
  Memory_Tree(const std::string& parent, int files, Files state, std::uint16_t closed_port);
  ~Memory_Tree();
  Memory_Tree(const Memory_Tree&) = delete;
  Memory_Tree& operator=(const Memory_Tree&) = delete;

  const std::string& root() const { return root_; }
  std::string media_dir() const { return root_ + "/srv/media"; }
  std::uint16_t monitor_port() const { return monitor_port_; }
  // The media path of file `i`: "…/Series Name 0007/Season 02/Series.Name.0007.S02E13.1080p.mkv".
  std::string media_path(int i) const;

 private:
  void write_settings(std::uint16_t closed_port);
  // The media files of the publish directory; with `records`, their records, rows and catalogue.
  void make_media(int files, bool sparse, bool records);

  std::string root_;
  std::uint16_t monitor_port_ = 0;
};
