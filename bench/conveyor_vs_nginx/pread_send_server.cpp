// pread_send_server: the plainest P2P server, the reference of the cold sweep. One thread per
// connection answers the handshake and interested of the files in a manifest, and each request
// with one pread of the range (O_DIRECT, as conveyor's cache reads) into the next slot of a
// buffer as large as conveyor's block cache, then one gathered send of the data response from
// there; the buffer is memory made as the cache's is. What conveyor's event loop and cache add
// to reading and sending shows beside it.
//   pread_send_server --port P --manifest FILE [--buffer-mib M (default 1000)]
// It prints "listening" once it accepts, and runs until killed.
#include "target_files.h"

#include "common/byte_buffer.h"
#include "conveyor/file_system/block_pool.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t header_size = 21;
constexpr std::uint64_t page = 4096;
constexpr std::uint64_t max_request = 16 << 20;  // conveyor's default max_request_length
enum : std::uint8_t { handshake = 100, handshake_resp = 101, interested = 102, interested_resp = 103,
                      request_cmd = 106, request_resp = 107 };

struct Served_File {
  int fd;
  std::uint64_t size;
};

std::map<std::string, Served_File> files;  // by raw gcid; filled before the first accept
char* buffer = nullptr;
std::uint64_t buffer_bytes = 0;

bool receive_all(int fd, char* out, std::size_t n) {
  while (n > 0) {
    const ssize_t got = ::recv(fd, out, n, 0);
    if (got <= 0) {
      if (got < 0 && errno == EINTR) continue;
      return false;
    }
    out += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

bool send_all(int fd, iovec* iov, int count) {
  while (count > 0) {
    msghdr m{};
    m.msg_iov = iov;
    m.msg_iovlen = static_cast<std::size_t>(count);
    ssize_t sent = ::sendmsg(fd, &m, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    while (count > 0 && static_cast<std::size_t>(sent) >= iov->iov_len) {
      sent -= static_cast<ssize_t>(iov->iov_len);
      ++iov;
      --count;
    }
    if (count > 0) {
      iov->iov_base = static_cast<char*>(iov->iov_base) + sent;
      iov->iov_len -= static_cast<std::size_t>(sent);
    }
  }
  return true;
}

// The 21-byte header; body_length counts the data that follows the body's own fields.
void write_header(Byte_Buffer& b, std::uint8_t type, std::uint32_t version, std::uint32_t body_length) {
  b.write_u32(256);
  b.write_u8(type);
  b.write_u32(256);
  b.write_u32(version);
  b.write_u32(256);
  b.write_u32(body_length);
}

// Slots of the buffer, taken in turn round it as a cache's blocks are: the next span behind the
// last one taken that overlaps no slot still being sent.
class Slots {
 public:
  std::uint64_t take(std::uint64_t span) {
    std::lock_guard<std::mutex> guard(lock_);
    for (;;) {
      if (cursor_ + span > buffer_bytes) cursor_ = 0;
      auto busy = std::find_if(used_.begin(), used_.end(), [&](const auto& u) {
        return cursor_ < u.first + u.second && u.first < cursor_ + span;
      });
      if (busy == used_.end()) break;
      cursor_ = busy->first + busy->second;
    }
    used_.emplace_back(cursor_, span);
    cursor_ += span;
    return used_.back().first;
  }
  void give_back(std::uint64_t at) {
    std::lock_guard<std::mutex> guard(lock_);
    used_.erase(std::find_if(used_.begin(), used_.end(), [&](const auto& u) { return u.first == at; }));
  }

 private:
  std::mutex lock_;
  std::uint64_t cursor_ = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> used_;  // offset, bytes
};
Slots slots;

// Reads the range, aligned to pages, into a slot taken at `at`; the data's first byte, or null
// when the read fails or falls short.
const char* read_range(const Served_File& file, std::uint64_t position, std::uint64_t length, std::uint64_t& at) {
  const std::uint64_t from = position / page * page;
  const std::uint64_t to = (position + length + page - 1) / page * page;
  const std::uint64_t span = to - from;
  at = slots.take(span);
  std::uint64_t done = 0;
  while (done < span) {
    const ssize_t n = ::pread(file.fd, buffer + at + done, span - done, static_cast<off_t>(from + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::uint64_t>(n);
  }
  return done >= position + length - from ? buffer + at + (position - from) : nullptr;
}

void serve(int fd) {
  const Served_File* file = nullptr;
  char in[4096];
  char out[64];
  for (;;) {
    if (!receive_all(fd, in, header_size)) break;
    Byte_Buffer h(static_cast<const void*>(in), static_cast<std::int32_t>(header_size));
    h.skip(4);
    const std::uint8_t type = h.read_u8();
    h.skip(12);
    const std::uint32_t body = h.read_u32();
    if (body > sizeof in - header_size || !receive_all(fd, in + header_size, body)) break;
    Byte_Buffer b(static_cast<const void*>(in + header_size), static_cast<std::int32_t>(body));
    Byte_Buffer o(out, static_cast<std::int32_t>(sizeof out));
    const char* data = nullptr;
    std::uint64_t data_len = 0;
    std::uint64_t slot = 0;
    if (type == handshake) {
      b.skip(5);
      const std::string gcid = b.read_string();
      auto found = b.failed() ? files.end() : files.find(gcid);
      file = found == files.end() ? nullptr : &found->second;
      write_header(o, handshake_resp, 51, 9);
      o.write_u8(file ? 0 : 102);
      o.write_u32(0);
      o.write_u32(0);
    } else if (type == interested && file) {
      write_header(o, interested_resp, 51, 22);
      o.write_u8(100);
      o.write_u32(1);
      o.write_u8(0x88);
      o.write_u64(0);
      o.write_u64(file->size);
    } else if (type == request_cmd && file) {
      b.skip(1);
      const std::uint64_t position = b.read_u64();
      const std::uint64_t length = b.read_u64();
      if (length == 0 || length > max_request || position > file->size || length > file->size - position) break;
      data = read_range(*file, position, length, slot);
      if (!data) {
        slots.give_back(slot);
        break;
      }
      data_len = length;
      write_header(o, request_resp, 54, static_cast<std::uint32_t>(13 + length));
      o.write_u8(0);
      o.write_u64(position);
      o.write_u32(static_cast<std::uint32_t>(length));
    } else {
      continue;  // nothing else is answered
    }
    iovec iov[2] = {{out, static_cast<std::size_t>(o.position())}, {const_cast<char*>(data), data_len}};
    const bool sent = send_all(fd, iov, data ? 2 : 1);
    if (data) slots.give_back(slot);
    if (!sent) break;
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  std::uint16_t port = 0;
  std::string manifest;
  std::uint64_t buffer_mib = 1000;  // 8000 blocks of 128 KiB: the cache's default
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--port") port = static_cast<std::uint16_t>(std::strtoul(argv[i + 1], nullptr, 10));
    else if (key == "--manifest") manifest = argv[i + 1];
    else if (key == "--buffer-mib") buffer_mib = std::max<std::uint64_t>(64, std::strtoull(argv[i + 1], nullptr, 10));
  }
  std::string error;
  auto targets = port == 0 ? nullptr : Target_Files::load(manifest, error);
  if (!targets) {
    std::fprintf(stderr, "usage: %s --port P --manifest FILE [--buffer-mib M] %s\n", argv[0], error.c_str());
    return 2;
  }
  for (const Target_File& f : targets->files()) {
    int fd = ::open(f.path.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECT);
    if (fd < 0) fd = ::open(f.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      std::perror(f.path.c_str());
      return 1;
    }
    files[f.gcid] = {fd, f.size};
  }
  // The buffer is made as the block cache's memory is (its blocks lie end to end).
  constexpr std::uint32_t block = 131072;
  auto pool = conveyor::Block_Pool::create(static_cast<std::uint32_t>((buffer_mib << 20) / block), block);
  if (!pool) {
    std::perror("buffer");
    return 1;
  }
  buffer = pool->block(0).base();
  buffer_bytes = std::uint64_t{pool->block_count()} * block;
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 512) != 0) {
    std::perror("listen");
    return 1;
  }
  std::printf("listening\n");
  std::fflush(stdout);
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::thread(serve, fd).detach();
  }
}
