// Host_Lookups: the process's host-name lookups, shared. A name server that does not answer holds
// a lookup for minutes, and each lookup costs a thread; so every asker of a name shares one
// lookup in flight, and its result, a failure too, is reused for `reuse` (a minute) before the
// name is looked up again. A connect to the address that fails has the name looked up again at
// the next ask, unless the result is younger than `relookup_floor` (a few seconds), so that a host
// that refuses every connect does not cost a lookup per connect.
//
// Nobody ever waits for a lookup unbounded: askers on an event loop take the answer as a
// callback (Host_Resolver posts it to its loop), worker threads wait with their own stop request
// as the give-up. A lookup runs on a detached thread of its own that touches only the shared state
// that it holds a reference to: it may return long after every asker, and this object, are gone.
//
// A handle: copies share one state. Thread-safe.
#pragma once

#include <ace/INET_Addr.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace names {

// The result of one lookup: error 0 and the first IPv4 address (port 0), or an errno value
// (EADDRNOTAVAIL: the name does not resolve; EAGAIN: the name server could not be asked or did
// not answer).
struct Host_Answer {
  int error = EADDRNOTAVAIL;
  ACE_INET_Addr address;
};

// How long answers are reused.
struct Lookup_Timing {
  std::chrono::milliseconds reuse{60 * 1000};
  std::chrono::milliseconds relookup_floor{5 * 1000};
};

class Host_Lookups {
 public:
  // The blocking lookup, run on a lookup's thread: 0 and the address, or an errno value.
  using Lookup = std::function<int(const std::string& host, ACE_INET_Addr& address)>;
  // Called once with the answer, on the lookup's thread: it must be short and must not block.
  using Answered = std::function<void(const Host_Answer& answer)>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Polled while a worker waits for an answer: true ends the wait.
  using Stopped = std::function<bool()>;

  using Timing = Lookup_Timing;

  enum class Asked { answered, pending, no_thread };

  // The process's own, with the system's lookup.
  static Host_Lookups shared();

  // lookup empty: the system's (system_lookup); clock empty: the steady clock.
  explicit Host_Lookups(Lookup lookup = {}, Timing timing = Timing(), Clock clock = {});

  // Never blocks. A dotted address, an empty name or a result younger than the reuse time:
  // answered, with `answer`. Otherwise pending: the name's lookup is in flight (begun now unless
  // one was) and `answered`, when given, follows once, unless `forget` is called first with the
  // `ticket` set here. no_thread when no lookup could be begun.
  Asked ask(const std::string& host, Host_Answer& answer, Answered answered = {}, std::uint64_t* ticket = nullptr);
  // Drops an `answered` of ask; one running at that moment may still finish.
  void forget(const std::string& host, std::uint64_t ticket);

  // For worker threads: asks and waits for the answer, asking `stopped` every poll period.
  // False when `stopped` said so (or no lookup could be begun) before the answer came.
  bool wait(const std::string& host, Host_Answer& answer, const Stopped& stopped);
  static constexpr std::chrono::milliseconds poll_period{50};

  // Never blocks: the latest answer known for the name, whatever its age (false when none yet);
  // a stale one has a new lookup begun, whose answer a later call gives.
  bool latest(const std::string& host, Host_Answer& answer);

  // A connect to the name's address (or a connect that found the name not resolving) failed.
  void connect_failed(const std::string& host);

  // Lookups begun so far, every name together.
  std::uint64_t lookups_begun() const;

  // getaddrinfo, IPv4: EADDRNOTAVAIL for a name that does not resolve, EAGAIN when the name
  // server could not be asked or did not answer.
  static int system_lookup(const std::string& host, ACE_INET_Addr& address);
  // A dotted IPv4 address needs no lookup: true and the address (with port) for one.
  static bool numeric(const std::string& host, std::uint16_t port, ACE_INET_Addr& address);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace names
