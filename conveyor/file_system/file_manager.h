// File_Manager: conveyor's view of what tessera has published. It reads the publish database
// "../dat/published" on a database worker of its own, keeps the catalogue (size -> gcid ->
// path) through which the block cache opens a published file, and the resource list that goes
// to the rera hubs: at once, forced, whenever the list of gcids changes, and unforced whenever
// report_rcs is called.
//
// Event-loop thread only; the query itself runs on the worker.
#pragma once

#include "conveyor/database/database.h"
#include "conveyor/database/database_event.h"
#include "conveyor/file_system/published_resource.h"
#include "platform/logging/log.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace conveyor {

class File_Manager : public NLib::IEvent_Listener, public Database_Event_Listener {
 public:
  // The rera proxies of the three hubs, in this order: single line, telecom line, netcom line.
  // A missing one is skipped.
  enum Line { single_line = 0, telecom_line = 1, netcom_line = 2 };
  using Reporters = std::array<std::unique_ptr<Rcs_Reporter>, 3>;

  static constexpr const char* query =
      "select hex( gcid ), hex( cid ), file_size, file_path from published_movies;";

  // A file as the catalogue lists it: its path, and the reload from which the database has
  // listed that gcid and size with that path at every reload. A listing that went and came
  // back, or that names another path, starts anew: the database names the file anew.
  struct Listing {
    std::string path;
    std::uint64_t since = 0;  // reload number, unique in the process
  };

  // dual_line non-zero: the server sits on the telecom and the netcom line and reports to both
  // of their hubs; 0: only to the single-line hub.
  explicit File_Manager(std::uint32_t dual_line, Reporters reporters = {}, proactor::Proactor* proactor = nullptr);
  ~File_Manager() override;

  // Opens the database (read-write-create: tessera writes the same file) and posts the first
  // query. 0 when the connection exists, -1 when it does not (the next update tries again).
  int init(const std::string& database_file);
  void fini();

  // An open read-only handle of the file listed with this gcid (20 raw bytes) and size, or -1.
  int open_file(const std::string& gcid, std::uint64_t file_size) const;
  // Whether files are opened for unbuffered reads (O_DIRECT) where the file system takes it;
  // on by default.
  void direct_io(bool on) { direct_io_ = on; }
  // The listing of this gcid and size, or nullptr.
  const Listing* find(const std::string& gcid, std::uint64_t file_size) const;

  // Posts the query again; its result (0 or more), or -1 when a query is still running or no
  // database can be opened.
  int update_published_movies();
  // 0.
  int report_rcs(bool force);

  const std::vector<Published_Resource>& resources() const { return resources_; }
  Database& database() { return database_; }

  void on_event(NLib::Event* event) override;
  void on_complete(Database_Event* event) override;

 private:
  KX_CLASS_LOGGER("File_Manager")
  bool open_database();

  std::uint32_t dual_line_;
  bool direct_io_ = true;
  Reporters reporters_;
  Database database_;
  std::string database_file_;
  bool listening_ = false;
  using Catalogue = std::unordered_map<std::uint64_t, std::map<std::string, Listing>>;
  static const Listing* find_in(const Catalogue& catalogue, const std::string& gcid, std::uint64_t file_size);

  Catalogue catalogue_;
  std::vector<Published_Resource> resources_;
  std::string digest_;  // MD5 of the last list's gcids; empty before the first result
};

}  // namespace conveyor
