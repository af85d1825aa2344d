#include "platform/proactor/host_resolver.h"

#include "platform/proactor/completion.h"
#include "platform/proactor/proactor.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

namespace proactor {

// What a lookup's thread and the loop share. The thread posts its result only while the lookup
// is wanted, and under the lock, so that an abandon (on the loop thread) never races a post to
// a loop that may be gone right after it.
struct Host_Resolver::Flight {
  std::mutex lock;
  Host_Resolver* owner;  // none once abandoned
  Proactor* loop;
};

class Host_Resolver::Lookup_Done final : public Completion {
 public:
  Lookup_Done(std::shared_ptr<Flight> flight, int error, const ACE_INET_Addr& address)
      : flight_(std::move(flight)), error_(error), address_(address) {}
  void complete() override {
    Host_Resolver* owner = nullptr;
    {
      std::lock_guard<std::mutex> guard(flight_->lock);
      owner = flight_->owner;
    }
    // The owner abandoned this lookup after it was posted, or started another one since.
    if (owner != nullptr && owner->flight_ == flight_) owner->finish(error_, address_);
  }

 private:
  std::shared_ptr<Flight> flight_;
  int error_;
  ACE_INET_Addr address_;
};

Host_Resolver::Host_Resolver(Proactor* proactor, Lookup lookup)
    : proactor_(proactor), lookup_(lookup ? std::move(lookup) : Lookup(&Host_Resolver::system_lookup)) {}

Host_Resolver::~Host_Resolver() { abandon(); }

int Host_Resolver::resolve(const std::string& host, std::uint16_t port, Done done) {
  if (flight_) {
    errno = EALREADY;
    return -1;
  }
  auto flight = std::make_shared<Flight>();
  flight->owner = this;
  flight->loop = proactor_ ? proactor_ : Proactor::instance();
  try {
    std::thread([flight, lookup = lookup_, host, port] {
      ACE_INET_Addr address;
      const int error = lookup(host, address);
      if (error == 0) address.set_port_number(port);
      std::lock_guard<std::mutex> guard(flight->lock);
      if (flight->owner == nullptr) return;
      flight->loop->post_completion(std::make_unique<Lookup_Done>(flight, error, address));
    }).detach();
  } catch (const std::system_error&) {
    errno = EAGAIN;
    return -1;
  }
  flight_ = std::move(flight);
  done_ = std::move(done);
  return 0;
}

void Host_Resolver::abandon() {
  if (!flight_) return;
  {
    std::lock_guard<std::mutex> guard(flight_->lock);
    flight_->owner = nullptr;
  }
  flight_.reset();
  done_ = nullptr;
}

void Host_Resolver::finish(int error, const ACE_INET_Addr& address) {
  flight_.reset();
  // done may start the next lookup.
  Done done = std::move(done_);
  done_ = nullptr;
  if (done) done(error, address);
}

int Host_Resolver::system_lookup(const std::string& host, ACE_INET_Addr& address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0 || found == nullptr) {
    const int error = rc == EAI_SYSTEM ? errno : rc == EAI_AGAIN ? EAGAIN : EADDRNOTAVAIL;
    if (found) ::freeaddrinfo(found);
    return error != 0 ? error : EADDRNOTAVAIL;
  }
  address.set(reinterpret_cast<const sockaddr_in*>(found->ai_addr), static_cast<int>(found->ai_addrlen));
  ::freeaddrinfo(found);
  return 0;
}

bool Host_Resolver::numeric(const std::string& host, std::uint16_t port, ACE_INET_Addr& address) {
  in_addr parsed{};
  if (::inet_pton(AF_INET, host.c_str(), &parsed) != 1) return false;
  return address.set(port, ntohl(parsed.s_addr)) == 0;
}

}  // namespace proactor
