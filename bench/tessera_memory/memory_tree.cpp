/*
 * Builds a throwaway install tree that the publish service can be started from. The constructor
 * makes a uniquely named folder, puts the program and log settings in it, writes the service's
 * settings and then, unless the tree is to stay empty, makes the media files. That last step loads
 * the settings just written and, for a catalogued tree, writes the records through the catalogue's
 * own classes, so the order matters. The monitor port chosen on the way stays in the object for
 * the client that connects later.
 */
#include "memory_tree.h"

#include "platform/logging/log.h"
#include "tessera/catalogue/content_id_prefetch.h"
#include "tessera/catalogue/file_util.h"
#include "tessera/catalogue/seed_file_list.h"
#include "tessera/catalogue/seed_file_list_loader.h"
#include "tessera/core/seed_host_app.h"
#include "tests/support/loopback_sockets.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  // A file that did not open leaves the stream failed as well, so this one test covers both cases.
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A film's size, from 350 MB to about 4.4 GB.
std::uint64_t film_size(int i) { return 350'000'000ull + (static_cast<std::uint64_t>(i) * 7919 % 4096) * 1'000'000ull + i; }

// Ids that differ for every file (they are never checked against the bytes of a sparse file).
std::array<std::uint8_t, 20> made_id(int i, std::uint8_t kind) {
  std::array<std::uint8_t, 20> id{};
  id[0] = kind;
  // The last four bytes hold the file number, lowest byte first, which alone keeps ids of one kind
  // distinct: 300 gives 0x2C, 0x01, 0, 0.
  for (int b = 0; b < 4; ++b) id[16 + b] = static_cast<std::uint8_t>(i >> (8 * b));
  for (int b = 1; b < 16; ++b) id[b] = static_cast<std::uint8_t>((i * 2654435761u) >> (b % 4 * 8)) ^ static_cast<std::uint8_t>(b);
  return id;
}

}  // namespace

Memory_Tree::Memory_Tree(const std::string& parent, int files, Files state, std::uint16_t closed_port) {
  std::string pattern = parent + "/kxmem-XXXXXX";
  // mkdtemp replaces the X's in the buffer itself, so afterwards `pattern` is the real folder
  // name.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder in " + parent);
  root_ = pattern;
  for (const char* sub : {"bin", "conf", "dat", "stat", "sysfile", "log", "srv/media"}) fs::create_directories(root_ + "/" + sub);
  std::error_code ec;
  // A hard link saves copying the program but cannot cross file systems; the copy below covers
  // that case.
  fs::create_hard_link(TESSERA_PROGRAM, root_ + "/bin/tessera", ec);
  if (ec) fs::copy_file(TESSERA_PROGRAM, root_ + "/bin/tessera");
  fs::copy_file(std::string(KX_STAGE_DIR) + "/conf/log4c_seedhost.properties", root_ + "/conf/log4c_seedhost.properties");
  write_settings(closed_port);
  if (state != Files::none) make_media(files, state == Files::catalogued, state == Files::catalogued);
}

Memory_Tree::~Memory_Tree() {
  // Only the presence of the variable counts, so an empty value keeps the tree too.
  if (std::getenv("KEEP_TREE") != nullptr) {
    std::fprintf(stderr, "tree kept: %s\n", root_.c_str());
    return;
  }
  // With an error code a failed deletion does not throw, which in a destructor would end the
  // program.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::string Memory_Tree::media_path(int i) const {
  char name[160];
  // File 250 is in series 2, season 3 (2 % 9 + 1), episode 51 (50 + 1).
  const int series = i / 100;
  std::snprintf(name, sizeof name, "/Series Name %04d/Season %02d/Series.Name.%04d.S%02dE%02d.1080p.mkv", series,
                series % 9 + 1, series, series % 9 + 1, i % 100 + 1);
  return media_dir() + name;
}

void Memory_Tree::write_settings(std::uint16_t closed_port) {
  // The service is told to listen here, unlike on the shared closed port, and the member must
  // match the number written to the settings below.
  monitor_port_ = kxtest::closed_port();
  const std::string closed = std::to_string(closed_port);
  std::string conf = "# memory benchmark: every server on a closed local port\n";
  for (const char* host : {"report.domain", "seedhost.hub.resource.host", "seedhost.hub.tel.host", "seedhost.hub.cnc.host",
                           "hauler.ip", "seedhost.stat.server.ip", "seedhost.movie.union.server.ip"}) {
    conf += std::string(host) + "=127.0.0.1\n";
  }
  for (const char* port : {"report.port", "seedhost.hub.resource.port", "seedhost.hub.tel.port", "seedhost.hub.cnc.port",
                           "hauler.port", "seedhost.stat.server.port", "seedhost.movie.union.server.port"}) {
    conf += std::string(port) + "=" + closed + "\n";
  }
  conf += "seedhost.monitor.port=" + std::to_string(monitor_port_) + "\n";
  conf += "transfer_listener.port=" + std::to_string(kxtest::closed_port()) + "\n";
  conf += "seedhost.seedfile.dir.list=" + media_dir() + "\n";
  // The play-URL file is written within the measured run, not an hour after the start.
  conf += "seedhost.output.url.inertval.second=5\n";
  write_text(root_ + "/conf/seedhost.conf", conf);
  write_text(root_ + "/conf/adminsvr.conf", "admin.monitor=127.0.0.1\nadmin.monitor.port=" + closed + "\n");
}

void Memory_Tree::make_media(int files, bool sparse, bool records) {
  // The records are written by the catalogue's own writers, with the tree's settings, from its
  // bin/ as the service does.
  const fs::path previous = fs::current_path();
  // The "../" paths below start from bin/, so this comes before them; the working folder belongs
  // to the whole process and is put back at the end.
  fs::current_path(root_ + "/bin");
  kxlog::configure("../conf/log4c_seedhost.properties");
  SeedHostApp::instance().set_config_file_name("../conf/seedhost.conf");
  SeedHostApp::instance().load_conf();
  // The play URLs in the records are the service's own, so that its start finds them current
  // (a start after a change of host rewrites every record once).
  SeedHostApp::instance().init_upload_bind();
  SeedFileList list("../dat/published");
  list.set_row_batching([] {});
  const std::string folder = SeedFileListLoader::sysfile_folder();
  const std::uint64_t now = static_cast<std::uint64_t>(std::time(nullptr));
  for (int i = 0; i < files; ++i) {
    const std::string path = media_path(i);
    // A hundred consecutive numbers share one folder, so the first of them makes it for the rest.
    if (i % 100 == 0) fs::create_directories(fs::path(path).parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // A small file holds its number at its start, so that no two have the same ids.
    const std::uint64_t size = sparse ? film_size(i) : 262144 + static_cast<std::uint64_t>(i % 1000);
    bool ok = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    // Sizes repeat every 1000 files: 5 and 1005 are both 262149 bytes long, and only this number
    // tells them apart.
    if (ok && !sparse) ok = ::pwrite(fd, &i, sizeof i, 0) == static_cast<ssize_t>(sizeof i);
    if (fd >= 0) ::close(fd);
    if (!ok) throw std::runtime_error("cannot make " + path);
    if (!records) continue;
    std::uint64_t file_size = 0;
    std::uint64_t last_write = 0;
    // Read once the file has its final size, because the record stores the last write time too;
    // nothing below changes the file again.
    Content_Id_Prefetch::file_attributes(path, file_size, last_write);
    const auto cid = made_id(i, 0xC1);
    const auto gcid = made_id(i, 0x6C);
    const Media_Record_Paths names = SeedFileListLoader::record_paths(path, folder);
    if (FileUtil::write_qcid(names.qcid, cid.data(), gcid.data(), nullptr, 0, file_size, last_write) != 0) {
      throw std::runtime_error("cannot write " + names.qcid);
    }
    SeedFileInfo record("666", path, file_size, cid.data(), 20, gcid.data(), 20, 0, 100);
    record.mid = SeedFileInfo::MID_PUBLISHED;
    record.vod_length = 2400 + static_cast<std::uint32_t>(i % 1200);
    record.pub_first_time = record.pub_last_time = now;
    list.add_seedfile_withinit(record, false);
    if (i % 10000 == 9999) list.commit_published_rows();
  }
  // Takes in the rows since the last full ten thousand: of 25,000 files, the final 5,000. The
  // catalogue file is written only if that commit succeeded.
  const bool saved = !records || (list.commit_published_rows() && list.save_seedfilelist_to_file("../dat/seedfiles.dat"));
  list.close_published_database();
  fs::current_path(previous);
  if (!saved) throw std::runtime_error("cannot write the catalogue of " + root_);
}
