// The whole transfer link as the service's start-up sets it up from its settings: an order on
// the transfer port reaches the transfer program as a request.
#include "tessera/listeners/transfer_startup.h"
#include "tests/peers/rc_sender.h"
#include "tests/tessera/transfer_handoff/handoff_fixture.h"
#include "tests/tessera/transfer_handoff/hauler_peer.h"

#include <filesystem>
#include <fstream>

using namespace kxtest;

// Runs both halves one after the other: the listener queues the order while its loop runs, and the
// hand-off starts only after the listener is gone, so the order has to survive in the queue in
// between.
TEST(TransferLink, OrderFromAnAllowedSenderReachesTheTransferProgram) {
  Hauler_Peer hauler;
  // Chosen up front because the settings file has to name the port that the sender later connects
  // to.
  const std::uint16_t listener_port = closed_port();
  const std::string conf = (std::filesystem::temp_directory_path() /
                            ("kx-transfer-link-" + std::to_string(::getpid()) + ".conf")).string();
  std::ofstream(conf) << "transfer_listener.port=" << listener_port << "\n"
                      << "transfer_listener.allow.ips=127.0.0.2\n"
                      << "hauler.ip=127.0.0.1\nhauler.port=" << hauler.port() << "\n";
  SeedHostApp app;
  app.set_config_file_name(conf.c_str());
  ASSERT_TRUE(app.load_conf());

  proactor::Proactor loop;
  const Report_Server_Address no_report_server("", "");
  std::unique_ptr<Transfer_Acceptor> listener = open_transfer_listener(app, no_report_server, &loop);
  ASSERT_TRUE(listener);
  std::thread loop_thread([&] { loop.run_event_loop(); });
  {
    Rc_Sender sender(listener_port, "127.0.0.2");
    sender.send(notify_frame({{"10.0.0.7", 2668, 0x10, 0x40, 1000}}));
    const std::optional<Bytes> answer = sender.receive_until_closed();
    ASSERT_TRUE(answer);
    EXPECT_EQ(without_time(*answer), answer_frame(0));
  }
  // The loop is stopped and its thread joined before the acceptor is destroyed; otherwise the loop
  // could still call into it.
  loop.end_event_loop();
  loop_thread.join();
  listener.reset();

  Test_Catalogue catalogue;
  catalogue.add("/media/a.rm", 1000, 0x40);
  start_transfer_handoff(app, catalogue);
  EXPECT_TRUE(hauler.wait_for_frames(1, std::chrono::seconds(20)));
  EXPECT_TRUE(SendfilecReqSvrThread::delete_instance());
  ASSERT_EQ(hauler.frames().size(), 1u);
  const Bytes request = hauler.frames()[0];
  // Layout: header 16, code 2, id length 4, CID 20, size 8, then address 4, port 2, path.
  ASSERT_EQ(request.size(), 60u + 11u);
  const auto cid = id_of(0x10);
  EXPECT_EQ(Bytes(request.begin() + 22, request.begin() + 42), Bytes(cid.begin(), cid.end()));
  // The address keeps its dotted order and the port is little-endian: 2668 is 0x0A6C, so bytes 54
  // and 55 are 6C 0A.
  EXPECT_EQ(Bytes(request.begin() + 50, request.begin() + 56), concat({Bytes{10, 0, 0, 7}, le(2668, 2)}));
  EXPECT_EQ(Bytes(request.begin() + 60, request.end()), text("/media/a.rm"));
  std::filesystem::remove(conf);
}
