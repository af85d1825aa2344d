// The hub client against a real hub on 127.0.0.1 that misbehaves on request.
#include "platform/proactor/proactor.h"
#include "common/nlib/event_listener.h"
#include "common/nlib/gid_table.h"
#include "common/hub_client/remote_server.h"
#include "common/hub_client/remote_server_event.h"
#include "common/hub_client/remote_server_event_listener.h"
#include "tessera/hub/insert_bcid_command.h"
#include "tessera/hub/query_shub_res_command.h"
#include "tests/peers/hub/test_hub.h"
#include "tests/support/blocking_lookup.h"
#include "tests/support/loopback_sockets.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <set>

using test_peers::Bytes;
using test_peers::Hub_Behaviour;
using test_peers::Hub_Request;
using test_peers::Test_Hub;
namespace wire = test_peers::hub_wire;

namespace {

// The two ids are filled with different letters, so an answer whose fields were mixed up would not
// pass the check on gcid.
const std::string cid(20, 'C');
const std::string gcid(20, 'G');

// Answers Insert_Bcid with the given result and Query_Shub_Res with a known file.
Bytes answer(const Hub_Request& request, std::uint8_t insert_result = 1) {
  Bytes p;
  if (request.command_id == Query_Shub_Res_Command::COMMAND_ID) {
    wire::Reader r{request.parameters};
    // The reader moves through the parameters in order, so the first byte and string must be
    // consumed to reach the id and size that the answer repeats.
    r.u8();
    r.string();
    std::string asked = r.string();
    std::uint64_t size = r.u64();
    wire::put_u8(p, 0);
    wire::put_u64(p, size);
    wire::put_string(p, asked);
    wire::put_u64(p, 0);
    wire::put_u32(p, 0);  // no servers
    wire::put_u8(p, 0);
    wire::put_string(p, gcid);
    wire::put_u32(p, 0);
    wire::put_u32(p, 0);
    wire::put_u8(p, 0);
    wire::put_string(p, std::string(40, 'B'));
    for (int i = 0; i < 5; ++i) wire::put_u32(p, 0);
    return wire::p2s_body(Query_Shub_Res_Command_Resp::COMMAND_ID, p);
  }
  // Any command other than the query gets the insert response.
  wire::put_u8(p, insert_result);
  return wire::p2s_body(Insert_Bcid_Resp_Command::COMMAND_ID, p);
}

// The size parameter lets a test blow the request up beyond what the socket buffers take in one
// go.
std::unique_ptr<Protocol_Command> insert_command(std::size_t bcid_bytes = 40) {
  return std::make_unique<Insert_Bcid_Command>("00E04C0123450000", gcid,
                                               std::string(bcid_bytes, 'B'), cid, 4096);
}

// A copy of what was true while the handler ran. The event and the server's state may have changed
// by the time the test looks.
struct Seen {
  NLib::GID id;
  std::uint32_t code;
  bool has_response;
  std::uint8_t insert_result;
  std::string gcid;
  bool server_idle;
  bool server_closed;
};

// Records the server's events and ends the loop at the first one.
class Recorder : public NLib::IEvent_Listener, public Remote_Server_Event_Listener {
 public:
  // Recorders are declared after their server in the tests, so they are destroyed first and can
  // still take themselves off its listener lists.
  Recorder(Remote_Server& server, proactor::Proactor& loop) : server_(server), loop_(loop) {
    server_.add_event_listener(NLib::RSE::complete, this);
    server_.add_event_listener(NLib::RSE::io_error, this);
  }
  ~Recorder() override {
    server_.remove_event_listener(NLib::RSE::complete, this);
    server_.remove_event_listener(NLib::RSE::io_error, this);
  }
  // The general event goes through translate_event, and on_complete and on_io_error then both end
  // in record().
  void on_event(NLib::Event* e) override { translate_event(e); }
  void on_complete(Remote_Server_Event* e) override { record(e); }
  void on_io_error(Remote_Server_Event* e) override { record(e); }

  std::vector<Seen> seen;
  std::function<void()> then;  // runs inside the handler of the first event

 private:
  // Takes the snapshot first and only then runs the follow-up or ends the loop, since a follow-up
  // may start a new command and change the server's state.
  void record(Remote_Server_Event* e) {
    Seen s{e->get_id(), e->error_code(), e->respond() != nullptr, 0, "", server_.idle(),
           server_.handle() == ACE_INVALID_HANDLE};
    // A dynamic_cast of a null pointer gives null, so an event without a response leaves
    // insert_result at 0 and gcid empty.
    if (auto* r = dynamic_cast<Insert_Bcid_Resp_Command*>(e->respond())) s.insert_result = r->result();
    if (auto* r = dynamic_cast<Query_Shub_Res_Command_Resp*>(e->respond())) s.gcid = r->gcid();
    EXPECT_EQ(&e->server(), &server_);
    seen.push_back(s);
    if (then) {
      // Moved out and cleared before the call, so it runs once even if the call leads to a further
      // event. The explicit null is needed because a moved-from std::function is in an unspecified
      // state.
      auto next = std::move(then);
      then = nullptr;
      next();
    } else {
      // Not reached when a follow-up ran, so the loop keeps going until the event of the second
      // command.
      loop_.end_event_loop();
    }
  }
  Remote_Server& server_;
  proactor::Proactor& loop_;
};

class Hub_Client : public ::testing::Test {
 protected:
  // Runs the loop until the recorder ends it, then a little longer to catch a second event.
  void run(Recorder& recorder) {
    // Twenty seconds is only an upper bound for a stuck client; normally the recorder ends the
    // loop much earlier.
    ACE_Time_Value limit(20);
    loop_.run_event_loop(limit);
    // The recorder has ended the loop, so it is reset before the second, shorter run.
    loop_.reset_event_loop();
    // A further 200 ms gives a wrongly repeated event the time to arrive. The checks for exactly
    // one recorded event depend on it.
    ACE_Time_Value linger(0, 200 * 1000);
    loop_.run_event_loop(linger);
    // A failed ASSERT returns from this helper only, not from the test, so callers check the size
    // themselves before they use an element.
    ASSERT_FALSE(recorder.seen.empty()) << "no event";
  }

  Remote_Server::Options options(Remote_Server::Decode_Failure failure =
                                     Remote_Server::Decode_Failure::complete_event) {
    Remote_Server::Options o;
    // Half a second lets the cases that must time out finish quickly, well inside the limit of
    // run().
    o.command_timeout = ACE_Time_Value(0, 500 * 1000);
    o.decode_failure = failure;
    return o;
  }

  // Belongs to the fixture and so outlives the servers and recorders that hold a pointer or
  // reference to it.
  proactor::Proactor loop_;
};

}  // namespace

TEST_F(Hub_Client, RoundTripsOfBothCommandsWholeAndByteByByte) {
  Test_Hub hub([](const Hub_Request& r) { return answer(r); });
  // One behaviour for each connection. Together with the alternating commands below, each command
  // is answered once whole and once byte by byte.
  hub.script({Hub_Behaviour::answer, Hub_Behaviour::answer, Hub_Behaviour::answer_byte_by_byte,
              Hub_Behaviour::answer_byte_by_byte});
  Remote_Server server("127.0.0.1", hub.port(), options(), &loop_);
  Recorder recorder(server, loop_);
  for (int i = 0; i < 4; ++i) {
    // Even turns insert, odd turns query.
    bool query = i % 2 == 1;
    recorder.seen.clear();
    if (query) {
      ASSERT_EQ(server.execute(std::make_unique<Query_Shub_Res_Command>(1, "", cid, 4096, "", 1, 0,
                                                                        "", 0, 0, 1, 1)),
                0);
    } else {
      ASSERT_EQ(server.execute(insert_command()), 0);
    }
    // execute() only starts the command. Its event has to come from the loop, so that a caller
    // never finds its handler running inside its own call.
    EXPECT_TRUE(recorder.seen.empty()) << "event inside execute";
    run(recorder);
    ASSERT_EQ(recorder.seen.size(), 1u) << i;
    const Seen& s = recorder.seen[0];
    EXPECT_EQ(s.id, NLib::RSE::complete);
    EXPECT_EQ(s.code, 0u);
    EXPECT_TRUE(s.server_idle);
    // The connection is already closed when the event is delivered, which is why four commands
    // make four connections below.
    EXPECT_TRUE(s.server_closed);
    EXPECT_EQ(server.status(), Remote_Server::STATUS_IDLE);
    if (query) {
      EXPECT_EQ(s.gcid, gcid);
    } else {
      EXPECT_EQ(s.insert_result, 1u);
    }
  }
  auto requests = hub.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(hub.connections(), 4);
  for (const auto& r : requests) EXPECT_TRUE(r.deciphered);
  EXPECT_EQ(requests[0].command_id, Insert_Bcid_Command::COMMAND_ID);
  EXPECT_EQ(requests[1].command_id, Query_Shub_Res_Command::COMMAND_ID);
}

// Whatever the hub does wrong, the command must end in exactly one event, with the server idle and
// its socket closed by then.
TEST_F(Hub_Client, MisbehavingHubsEndInOneEvent) {
  struct Case {
    const char* what;
    Hub_Behaviour behaviour;
    Remote_Server::Decode_Failure failure;
    NLib::GID id;
    // A set, because timing can decide the code: a hub that closes at once may show up as an
    // orderly end (0), as a reset or as a broken pipe, depending on how far the request got.
    std::set<std::uint32_t> codes;
  } cases[] = {
      {"closes after the request", Hub_Behaviour::close_after_request,
       Remote_Server::Decode_Failure::complete_event, NLib::RSE::io_error, {0}},
      {"closes at once", Hub_Behaviour::close_at_once, Remote_Server::Decode_Failure::complete_event,
       NLib::RSE::io_error, {0, ECONNRESET, EPIPE}},
      {"silent", Hub_Behaviour::silent, Remote_Server::Decode_Failure::complete_event,
       NLib::RSE::io_error, {ETIMEDOUT}},
      {"zero length", Hub_Behaviour::zero_length, Remote_Server::Decode_Failure::complete_event,
       NLib::RSE::io_error, {EPROTO}},
      {"huge length", Hub_Behaviour::huge_length, Remote_Server::Decode_Failure::complete_event,
       NLib::RSE::io_error, {EMSGSIZE}},
      {"garbage body", Hub_Behaviour::garbage_body, Remote_Server::Decode_Failure::complete_event,
       NLib::RSE::complete, {Remote_Server::DECODE_ERROR}},
      {"bad padding", Hub_Behaviour::bad_padding, Remote_Server::Decode_Failure::complete_event,
       NLib::RSE::complete, {Remote_Server::DECODE_ERROR}},
      {"garbage body, reported as an error", Hub_Behaviour::garbage_body,
       Remote_Server::Decode_Failure::io_error_event, NLib::RSE::io_error,
       {Remote_Server::DECODE_ERROR}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Test_Hub hub([](const Hub_Request& r) { return answer(r); });
    hub.script({c.behaviour});
    // The decode_failure option picks the event: the same garbage body arrives as complete or as
    // io_error, with DECODE_ERROR as the code both times.
    Remote_Server server("127.0.0.1", hub.port(), options(c.failure), &loop_);
    Recorder recorder(server, loop_);
    ASSERT_EQ(server.execute(insert_command()), 0);
    run(recorder);
    ASSERT_EQ(recorder.seen.size(), 1u);
    const Seen& s = recorder.seen[0];
    EXPECT_EQ(s.id, c.id);
    EXPECT_TRUE(c.codes.count(s.code)) << s.code;
    // A complete event carries a response object even when decoding failed, so a listener has to
    // look at the code before it uses the content.
    EXPECT_EQ(s.has_response, c.id == NLib::RSE::complete);
    // A proper answer would have set 1, so 0 shows that no result was taken from a bad body.
    EXPECT_EQ(s.insert_result, 0u);
    EXPECT_TRUE(s.server_idle);
    EXPECT_TRUE(s.server_closed);
  }
}

// A request too large for the socket buffers is still being written when the hub answers
// early, or when the deadline passes because the hub reads nothing: the outstanding write and
// read are cancelled, and the one event comes once they have drained.
TEST_F(Hub_Client, RequestStillBeingWrittenEndsInOneEvent) {
  struct Case {
    const char* what;
    Hub_Behaviour behaviour;
    std::uint32_t code;
    long deadline_ms;
  } cases[] = {
      // A deadline far beyond the answer's arrival, so that a loaded machine cannot turn the
      // early answer into a time-out.
      {"answer before the request is sent", Hub_Behaviour::early_answer, EPROTO, 10000},
      {"deadline while the hub reads nothing", Hub_Behaviour::never_read, ETIMEDOUT, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Test_Hub hub([](const Hub_Request& r) { return answer(r); });
    hub.script({c.behaviour});
    Remote_Server::Options o = options();
    // Splits milliseconds into seconds and microseconds: 10000 becomes 10 s and 0, and 500 becomes
    // 0 s and 500000 microseconds.
    o.command_timeout = ACE_Time_Value(c.deadline_ms / 1000, (c.deadline_ms % 1000) * 1000);
    Remote_Server server("127.0.0.1", hub.port(), o, &loop_);
    Recorder recorder(server, loop_);
    // 16u << 20 is 16 MiB. An answer that overtakes such a request ends the command with EPROTO
    // rather than with complete.
    ASSERT_EQ(server.execute(insert_command(16u << 20)), 0);
    run(recorder);
    ASSERT_EQ(recorder.seen.size(), 1u);
    EXPECT_EQ(recorder.seen[0].id, NLib::RSE::io_error);
    EXPECT_EQ(recorder.seen[0].code, c.code);
    // Idle inside the handler means that the cancelled operations have already come back, so
    // nothing of the old command is still running.
    EXPECT_TRUE(recorder.seen[0].server_idle);
    EXPECT_TRUE(recorder.seen[0].server_closed);
  }
}

TEST_F(Hub_Client, ConnectFailuresAreReportedFromTheLoop) {
  kxtest::Closed_Port closed;
  struct Case {
    const char* what;
    std::string host;
    std::uint16_t port;
    // What execute() returns. It is 0 even where the connection is bound to fail, since that
    // failure is reported later by an event.
    int started;
    std::uint32_t code;
  } cases[] = {
      {"refused", "127.0.0.1", closed.port, 0, ECONNREFUSED},
      // The connect waits for the lookup, which fails.
      {"unresolved", "no-such-host.invalid", 80, 0, EADDRNOTAVAIL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Remote_Server::Options o = options();
    // Fails for any name. The refused case still ends in ECONNREFUSED, which shows that a numeric
    // address does not depend on this lookup.
    o.lookup = [](const std::string&, ACE_INET_Addr&) { return EADDRNOTAVAIL; };
    Remote_Server server(c.host, c.port, o, &loop_);
    Recorder recorder(server, loop_);
    EXPECT_EQ(server.execute(insert_command()), c.started);
    EXPECT_TRUE(recorder.seen.empty());
    // The command counts as running from execute() on, even while it is still waiting for an
    // address.
    EXPECT_FALSE(server.idle());
    run(recorder);
    ASSERT_EQ(recorder.seen.size(), 1u);
    EXPECT_EQ(recorder.seen[0].id, NLib::RSE::io_error);
    EXPECT_EQ(recorder.seen[0].code, c.code);
    // STATUS_ERROR and idle() hold together: the status tells how the last command ended, while
    // idle() tells that no command is running.
    EXPECT_EQ(server.status(), Remote_Server::STATUS_ERROR);
    EXPECT_TRUE(server.idle());
  }
}

// The command deadline covers the connect as well, so a peer that never completes it cannot hold
// the command for longer than the 500 ms set in options().
TEST_F(Hub_Client, DeadlinePassedWhileConnectingEndsTheConnect) {
  kxtest::Full_Listener full;
  Remote_Server server("127.0.0.1", full.port, options(), &loop_);
  Recorder recorder(server, loop_);
  ASSERT_EQ(server.execute(insert_command()), 0);
  // Makes sure that the connect is really pending, as the test would otherwise prove nothing about
  // this stage.
  EXPECT_EQ(server.status(), Remote_Server::STATUS_CONNECTING);
  run(recorder);
  ASSERT_EQ(recorder.seen.size(), 1u);
  EXPECT_EQ(recorder.seen[0].id, NLib::RSE::io_error);
  EXPECT_EQ(recorder.seen[0].code, static_cast<std::uint32_t>(ETIMEDOUT));
  EXPECT_TRUE(recorder.seen[0].server_idle);
}

TEST_F(Hub_Client, ListenerMayExecuteAgainFromItsHandler) {
  Test_Hub hub([](const Hub_Request& r) { return answer(r); });
  hub.script({Hub_Behaviour::close_after_request, Hub_Behaviour::answer});
  Remote_Server server("127.0.0.1", hub.port(), options(), &loop_);
  Recorder recorder(server, loop_);
  // Runs inside the handler of the first event. The server must therefore have finished with the
  // old command before it tells its listeners, or this execute() would be turned down.
  recorder.then = [&] { EXPECT_EQ(server.execute(insert_command()), 0); };
  ASSERT_EQ(server.execute(insert_command()), 0);
  run(recorder);
  // One call of run() collects both events, because the recorder does not end the loop when it has
  // a follow-up to run.
  ASSERT_EQ(recorder.seen.size(), 2u);
  EXPECT_EQ(recorder.seen[0].id, NLib::RSE::io_error);
  EXPECT_EQ(recorder.seen[1].id, NLib::RSE::complete);
  EXPECT_EQ(recorder.seen[1].insert_result, 1u);
  EXPECT_EQ(hub.connections(), 2);
}

// The hub's name is looked up off the loop: while the name server does not answer, the loop runs
// on; a command waits for the address, and one whose deadline passes meanwhile ends at its
// deadline, leaving the lookup to serve the next command.
TEST_F(Hub_Client, CommandsWaitForAHangingLookupWithoutHoldingTheLoop) {
  Test_Hub hub([](const Hub_Request& r) { return answer(r); });
  hub.script({Hub_Behaviour::answer});
  kxtest::Blocking_Lookup hanging("127.0.0.1");
  Remote_Server::Options o = options();
  o.lookup = hanging.lookup();
  Remote_Server server("hub.example", hub.port(), o, &loop_);
  Recorder recorder(server, loop_);
  // Waits until the lookup is really under way, so the command below is sure to meet a hanging
  // one.
  ASSERT_TRUE(hanging.wait_started(1));  // looked up as the server is built

  ASSERT_EQ(server.execute(insert_command()), 0);
  run(recorder);
  ASSERT_EQ(recorder.seen.size(), 1u);
  EXPECT_EQ(recorder.seen[0].id, NLib::RSE::io_error);
  EXPECT_EQ(recorder.seen[0].code, static_cast<std::uint32_t>(ETIMEDOUT));
  EXPECT_TRUE(recorder.seen[0].server_idle);
  // Still 0 after the event, so the deadline ended the command while the lookup went on hanging;
  // no connection was tried either.
  EXPECT_EQ(hanging.finished(), 0);
  EXPECT_EQ(hub.connections(), 0);

  hanging.open();
  // The lookup must be over before the second command starts, or that command could use up its own
  // deadline waiting.
  ASSERT_TRUE(hanging.wait_finished(1));
  recorder.seen.clear();
  ASSERT_EQ(server.execute(insert_command()), 0);
  run(recorder);
  ASSERT_EQ(recorder.seen.size(), 1u);
  EXPECT_EQ(recorder.seen[0].id, NLib::RSE::complete);
  EXPECT_EQ(recorder.seen[0].insert_result, 1u);
  EXPECT_EQ(hanging.started(), 1);  // the address, once found, is kept
  EXPECT_EQ(hub.connections(), 1);
  // One entry for two commands: the name was looked up once, and the late result served the second
  // command.
  EXPECT_EQ(hanging.hosts(), "hub.example;");
}

// Destroys a server that has both a hanging lookup and a command waiting for it. The lookup is
// declared outside the inner scope, so it outlives the server.
TEST_F(Hub_Client, ServerGoesAtOnceWhileItsLookupHangs) {
  kxtest::Blocking_Lookup hanging("127.0.0.1");
  Remote_Server::Options o = options();
  o.lookup = hanging.lookup();
  const auto start = std::chrono::steady_clock::now();
  {
    Remote_Server server("hub.example", 80, o, &loop_);
    ASSERT_TRUE(hanging.wait_started(1));
    // The command is left unfinished on purpose; the end of the scope then destroys the server
    // with it still waiting.
    ASSERT_EQ(server.execute(insert_command()), 0);
  }
  // Had the server waited for the lookup, the gate would have opened by itself after a minute.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  // Still unfinished after the server is gone, so the destructor did not wait for the lookup to
  // end.
  EXPECT_EQ(hanging.finished(), 0);
}
