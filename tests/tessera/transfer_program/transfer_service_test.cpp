// The transfer link in the running publish service: an order for a catalogue file, sent to the
// transfer listener, reaches the transfer program as an admin request for that file, and the
// file's ".qcid" record is completed with its block ids on the way.
#include "program_fixture.h"

#include "hauler_peer.h"
#include "tests/peers/rc_sender.h"

#include "platform/service/service_manager.h"
#include "tessera/catalogue/file_util.h"
#include "tessera/core/id_helpers.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <thread>
#include <random>
#include <string>
#include <vector>

using namespace svc;
using namespace kxtest;

namespace {

bool contains(const Bytes& haystack, const std::string& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

}  // namespace

TEST_F(Program_Test, OrderForACatalogueFileReachesTheTransferProgram) {
  const std::string film = tree_ + "/media/film.rmvb";
  std::string content(700000, '\0');
  std::mt19937 random(7);
  for (char& c : content) c = static_cast<char>(random());
  write("media/film.rmvb", content);

  std::uint8_t cid[20], gcid[20];
  std::uint32_t cid_len = 20, gcid_len = 20, blocks = 0;
  ASSERT_EQ(FileUtil::calc_cid(film, cid, cid_len), 0);
  ASSERT_EQ(FileUtil::calc_gcid(film, gcid, gcid_len, blocks), 0);
  // A record without its block ids: the hand-off computes them before it asks for the transfer.
  const std::string record = FileUtil::make_qcid_path(tree_ + "/sysfile", film);
  ASSERT_EQ(FileUtil::write_qcid(record, cid, gcid, nullptr, 0, content.size(), 0), 0);

  std::string idx = film + ".idx";
  std::replace(idx.begin(), idx.end(), '/', '_');
  write("sysfile/" + idx, "## DO NOT MODIFY THIS FILE!!\nmid=1\n");
  write("dat/seedfiles.dat", "666{|}" + id_to_hex40(cid) + "{|}" + id_to_hex40(gcid) + "{|}" + film + "{|}" +
                                 std::to_string(content.size()) + "{|}000{|}1{|}60\n");

  Hauler_Peer hauler;
  const std::uint16_t transfer_port = closed_port();
  write("conf/seedhost.conf", "report.domain=127.0.0.1\nsystem.file.path=../sysfile/\nhauler.ip=127.0.0.1\n"
                              "hauler.port=" + std::to_string(hauler.port()) +
                              "\ntransfer_listener.port=" + std::to_string(transfer_port) + "\n");

  ASSERT_EQ(tessera("-i").exit_code, 0);
  auto service = publish_service();
  ASSERT_TRUE(service);
  ASSERT_TRUE(start_service(*service)) << last_error_message();
  Service_Status status = wait_for_state(*service, SERVICE_RUNNING);

  // The order: destination 127.0.0.1:9000 for the file's CID and GCID, big-endian as peers send it.
  const Bytes frame =
      notify_frame(1, order_bytes("127.0.0.1", 9000, Bytes(cid, cid + 20), Bytes(gcid, gcid + 20), content.size()));
  {
    // The service reports running before it opens its listeners.
    auto sender = std::make_unique<Rc_Sender>(transfer_port);
    for (int i = 0; i < 200 && !sender->connected(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      sender = std::make_unique<Rc_Sender>(transfer_port);
    }
    ASSERT_TRUE(sender->connected());
    sender->send(frame);
    auto answer = sender->receive_until_closed();
    ASSERT_TRUE(answer);
    EXPECT_EQ(without_time(*answer), answer_frame(0));
  }

  // The hand-off works in batches 40 s apart; the first ran at start-up with nothing queued.
  ASSERT_TRUE(hauler.wait_for_frames(1, std::chrono::seconds(60)));
  const Bytes request = hauler.frames().front();
  EXPECT_TRUE(contains(request, film));
  // Layout: header 16, code 2, id length 4, CID 20, size 8, address 4, port 2, path.
  ASSERT_GT(request.size(), 60u);
  EXPECT_EQ(Bytes(request.begin() + 22, request.begin() + 42), Bytes(cid, cid + 20));
  EXPECT_EQ(Bytes(request.begin() + 50, request.begin() + 56), concat({Bytes{127, 0, 0, 1}, le(9000, 2)}));

  std::uint8_t bcids[40960];
  std::uint32_t bcid_len = sizeof bcids;
  ASSERT_TRUE(FileUtil::read_qcid_bcids(record, bcids, bcid_len));
  EXPECT_EQ(bcid_len, blocks * 20u);

  ASSERT_TRUE(control_service(*service, SERVICE_CONTROL_STOP, status)) << last_error_message();
  status = wait_for_state(*service, SERVICE_STOPPED);
  EXPECT_EQ(status.win32_exit_code, 0u);
}
