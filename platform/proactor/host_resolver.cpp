#include "platform/proactor/host_resolver.h"

#include "platform/proactor/completion.h"
#include "platform/proactor/proactor.h"

#include <cerrno>
#include <mutex>

namespace proactor {

// What a lookup's thread and the loop share. The answer is posted only while the lookup is
// wanted, and under the lock, so that an abandon (on the loop thread) never races a post to a
// loop that may be gone right after it.
struct Host_Resolver::Flight {
  std::mutex lock;
  Host_Resolver* owner;  // none once abandoned
  Proactor* loop;
  std::string host;
  std::uint64_t ticket = 0;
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
    : proactor_(proactor), lookups_(lookup ? names::Host_Lookups(std::move(lookup)) : names::Host_Lookups::shared()) {}

Host_Resolver::Host_Resolver(Proactor* proactor, names::Host_Lookups lookups)
    : proactor_(proactor), lookups_(std::move(lookups)) {}

Host_Resolver::~Host_Resolver() { abandon(); }

int Host_Resolver::resolve(const std::string& host, std::uint16_t port, Done done) {
  if (flight_) {
    errno = EALREADY;
    return -1;
  }
  auto flight = std::make_shared<Flight>();
  flight->owner = this;
  flight->loop = proactor_ ? proactor_ : Proactor::instance();
  flight->host = host;
  auto post = [flight, port](const names::Host_Answer& answer) {
    ACE_INET_Addr address = answer.address;
    if (answer.error == 0) address.set_port_number(port);
    std::lock_guard<std::mutex> guard(flight->lock);
    if (flight->owner == nullptr) return;
    flight->loop->post_completion(std::make_unique<Lookup_Done>(flight, answer.error, address));
  };
  names::Host_Answer known;
  std::uint64_t ticket = 0;
  switch (lookups_.ask(host, known, post, &ticket)) {
    case names::Host_Lookups::Asked::no_thread:
      errno = EAGAIN;
      return -1;
    case names::Host_Lookups::Asked::answered:
      // Known already: still delivered through the loop, never from inside resolve().
      post(known);
      break;
    case names::Host_Lookups::Asked::pending:
      flight->ticket = ticket;
      break;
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
  if (flight_->ticket != 0) lookups_.forget(flight_->host, flight_->ticket);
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

}  // namespace proactor
