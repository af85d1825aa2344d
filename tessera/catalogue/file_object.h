// File_Object: a file on its way through publishing: its path, then its CID and size as the
// Publisher's worker computes them, and its GCID once known.
#pragma once

#include <cstdint>
#include <string>

class File_Object {
 public:
  // The size of a file that cannot be read.
  static constexpr std::uint64_t unreadable_size = ~std::uint64_t{0};

  virtual ~File_Object() = default;

  // Sets the path and forgets the CID, size and GCID.
  void set_path(const std::string& path);
  // Computes the CID when it is not known yet; it stays empty when that fails.
  void compute_cid();
  // The full 64-bit size; `unreadable_size` for a file that cannot be opened.
  void compute_size();

  const std::string& get_path() const { return path_; }
  const std::string& get_cid() const { return cid_; }  // 20 raw bytes, or empty
  std::uint64_t get_file_size() const { return file_size_; }
  const std::string& get_gcid() const { return gcid_; }  // 20 raw bytes, or empty

 private:
  std::string path_;
  std::string cid_;
  std::uint64_t file_size_ = 0;
  std::string gcid_;
};
