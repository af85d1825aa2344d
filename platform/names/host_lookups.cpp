/*
 * Keeps one entry per host name in a map behind one mutex and fills it from detached lookup
 * threads. ask, wait and latest first settle names that need no lookup; for the rest, begin_lookup
 * joins the lookup in flight or starts one unless the stored answer is fresh. The lookup thread
 * stores its answer, wakes the waiters and runs the callbacks after letting go of the lock.
 * Entries are not erased, so references into the map outlast an unlock.
 */
#include "platform/names/host_lookups.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace names {

namespace {

using time_point = std::chrono::steady_clock::time_point;

// During a repeat lookup in_flight and known are both true, and answer still holds the previous
// result, which latest() hands out meanwhile.
struct Name_Entry {
  bool in_flight = false;
  bool known = false;        // an answer has come
  bool relookup = false;     // a failed connect asked for a new lookup
  Host_Answer answer;
  time_point answered_at{};
  std::map<std::uint64_t, Host_Lookups::Answered> waiting;
};

}  // namespace

// What the lookup threads share with the askers; each thread holds a reference of its own.
struct Host_Lookups::State : std::enable_shared_from_this<State> {
  Lookup lookup;
  Timing timing;
  Clock clock;

  // Guards entries, next_ticket and begun. lookup is set in the constructor alone, so the lookup
  // thread calls it without the lock.
  std::mutex lock;
  std::condition_variable answered;  // some name's answer came
  std::map<std::string, Name_Entry> entries;
  std::uint64_t next_ticket = 1;
  std::uint64_t begun = 0;

  // With reuse at 60 s, an answer 59 s old is fresh and one exactly 60 s old is not; failures are
  // kept as long as successes.
  bool fresh(const Name_Entry& e, time_point now) const {
    return e.known && !e.relookup && now - e.answered_at < timing.reuse;
  }
  bool begin_lookup(const std::string& host, Name_Entry& entry);
};

// The name's lookup, begun on a thread of its own unless one is in flight. Under the lock.
bool Host_Lookups::State::begin_lookup(const std::string& host, Name_Entry& entry) {
  if (entry.in_flight) return true;
  std::shared_ptr<State> state = shared_from_this();
  try {
    std::thread([state, host] {
      ACE_INET_Addr address;
      const int error = state->lookup(host, address);
      std::map<std::uint64_t, Host_Lookups::Answered> waiting;
      Host_Answer answer{error, error == 0 ? address : ACE_INET_Addr()};
      {
        std::lock_guard<std::mutex> guard(state->lock);
        Name_Entry& e = state->entries[host];
        e.in_flight = false;
        e.known = true;
        // Also drops a connect_failed reported while this lookup ran, as the new answer replaces
        // the one that failed.
        e.relookup = false;
        e.answer = answer;
        e.answered_at = state->clock();
        // Taken out under the lock but called after it, so a callback may call ask or forget
        // without deadlock. A forget that comes after this swap finds nothing to erase, and the
        // callback still runs.
        waiting.swap(e.waiting);
        state->answered.notify_all();
      }
      for (auto& [ticket, call] : waiting) call(answer);
    }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  // Set after the thread exists, so a failed start leaves the entry as it was. The caller still
  // holds the lock, so the new thread cannot have cleared the flag yet.
  entry.in_flight = true;
  ++begun;
  return true;
}

namespace {

// Names that need no lookup: a dotted address, or nothing at all.
bool answer_at_once(const std::string& host, Host_Answer& answer) {
  if (host.empty()) {
    answer = Host_Answer{EADDRNOTAVAIL, ACE_INET_Addr()};
    return true;
  }
  ACE_INET_Addr address;
  if (!Host_Lookups::numeric(host, 0, address)) return false;
  answer = Host_Answer{0, address};
  return true;
}

}  // namespace

Host_Lookups Host_Lookups::shared() {
  static const Host_Lookups process_wide;
  return process_wide;
}

Host_Lookups::Host_Lookups(Lookup lookup, Timing timing, Clock clock) : state_(std::make_shared<State>()) {
  state_->lookup = lookup ? std::move(lookup) : Lookup(&Host_Lookups::system_lookup);
  state_->timing = timing;
  state_->clock = clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); });
}

Host_Lookups::Asked Host_Lookups::ask(const std::string& host, Host_Answer& answer, Answered answered,
                                      std::uint64_t* ticket) {
  if (answer_at_once(host, answer)) return Asked::answered;
  std::lock_guard<std::mutex> guard(state_->lock);
  Name_Entry& entry = state_->entries[host];
  if (!entry.in_flight && state_->fresh(entry, state_->clock())) {
    answer = entry.answer;
    return Asked::answered;
  }
  if (!state_->begin_lookup(host, entry)) return Asked::no_thread;
  if (answered) {
    // The lock is held until the return, so the ticket is written before the callback can run.
    const std::uint64_t id = state_->next_ticket++;
    entry.waiting.emplace(id, std::move(answered));
    if (ticket != nullptr) *ticket = id;
  }
  return Asked::pending;
}

void Host_Lookups::forget(const std::string& host, std::uint64_t ticket) {
  std::lock_guard<std::mutex> guard(state_->lock);
  auto it = state_->entries.find(host);
  if (it != state_->entries.end()) it->second.waiting.erase(ticket);
}

bool Host_Lookups::wait(const std::string& host, Host_Answer& answer, const Stopped& stopped) {
  if (answer_at_once(host, answer)) return true;
  std::unique_lock<std::mutex> lock(state_->lock);
  Name_Entry& entry = state_->entries[host];  // map entries stay where they are
  if (!entry.in_flight && state_->fresh(entry, state_->clock())) {
    answer = entry.answer;
    return true;
  }
  if (!state_->begin_lookup(host, entry)) return false;
  for (;;) {
    // The wake-up is shared by all names, so the predicate looks at this entry. It is tested
    // before sleeping too, so an answer stored during the unlock below is not missed.
    state_->answered.wait_for(lock, poll_period, [&] { return !entry.in_flight; });
    if (!entry.in_flight) {
      answer = entry.answer;
      return true;
    }
    // A slow stopped must not hold up other askers or the lookup thread. A stop gives false even
    // if the answer came meanwhile; the lookup itself goes on and its answer is stored.
    lock.unlock();
    const bool stop = stopped && stopped();
    lock.lock();
    if (stop) return false;
  }
}

bool Host_Lookups::latest(const std::string& host, Host_Answer& answer) {
  if (answer_at_once(host, answer)) return true;
  std::lock_guard<std::mutex> guard(state_->lock);
  Name_Entry& entry = state_->entries[host];
  // A failed start is ignored: an answer already known is still given, and the next call tries
  // again.
  if (!entry.in_flight && !state_->fresh(entry, state_->clock())) state_->begin_lookup(host, entry);
  if (!entry.known) return false;
  answer = entry.answer;
  return true;
}

void Host_Lookups::connect_failed(const std::string& host) {
  std::lock_guard<std::mutex> guard(state_->lock);
  auto it = state_->entries.find(host);
  if (it == state_->entries.end() || !it->second.known) return;
  // Only marks the entry. With a floor of 5 s, a failure 3 s after the answer changes nothing,
  // while one 5 s after it makes the next ask begin a lookup before the 60 s are over.
  if (state_->clock() - it->second.answered_at >= state_->timing.relookup_floor) it->second.relookup = true;
}

std::uint64_t Host_Lookups::lookups_begun() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->begun;
}

int Host_Lookups::system_lookup(const std::string& host, ACE_INET_Addr& address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0 || found == nullptr) {
    const int error = rc == EAI_SYSTEM ? errno : rc == EAI_AGAIN ? EAGAIN : EADDRNOTAVAIL;
    if (found) ::freeaddrinfo(found);
    // EAI_SYSTEM with errno 0 would otherwise be returned as 0, which callers read as success.
    return error != 0 ? error : EADDRNOTAVAIL;
  }
  address.set(reinterpret_cast<const sockaddr_in*>(found->ai_addr), static_cast<int>(found->ai_addrlen));
  address.set_port_number(0);
  ::freeaddrinfo(found);
  return 0;
}

bool Host_Lookups::numeric(const std::string& host, std::uint16_t port, ACE_INET_Addr& address) {
  in_addr parsed{};
  if (::inet_pton(AF_INET, host.c_str(), &parsed) != 1) return false;
  return address.set(port, ntohl(parsed.s_addr)) == 0;
}

}  // namespace names
