// A monitor listener on 127.0.0.1 (ephemeral port) over the test services and a real
// application object, its event loop running on a thread of its own, inside a temporary install
// tree (monitor settings: upload address 10.1.2.3, upload port 8090).
#pragma once

#include "platform/proactor/completion.h"
#include "platform/proactor/proactor.h"
#include "tessera/core/seed_host_app.h"
#include "tessera/listeners/monitor_acceptor.h"
#include "tests/tessera/config/install_tree.h"
#include "tests/tessera/monitor/monitor_wire_client.h"
#include "tests/tessera/monitor/test_services.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace monitortest {

class Monitor_Fixture : public Install_Tree {
 protected:
  void SetUp() override {
    Install_Tree::SetUp();
    write("dat/monitor.dat", "seedhost.cdn.bind.ip=10.1.2.3\nseedhost.cdn.bind.port=8090\n");
  }

  void TearDown() override {
    stop();
    Install_Tree::TearDown();
  }

  // Loads the application object with `conf` as its main settings, opens the listener and runs
  // the loop.
  void start(const std::string& conf = "") {
    write("conf/seedhost.conf", conf);
    app.load_monitor_config();
    app.set_config_file_name("../conf/seedhost.conf");
    ASSERT_TRUE(app.load_conf());
    app.init_upload_bind();
    acceptor = open_monitor_listener(services, 0, &proactor);
    ASSERT_TRUE(acceptor);
    port = proactor::local_address_of(acceptor->get_handle()).get_port_number();
    proactor.reset_event_loop();
    loop = std::thread([this] { proactor.run_event_loop(); });
  }

  // Ends the loop and closes the listener with the sessions still open.
  void stop() {
    if (loop.joinable()) {
      proactor.end_event_loop();
      loop.join();
    }
    acceptor.reset();
  }

  // Runs f on the loop's thread and gives its result.
  template <class F>
  auto on_loop(F f) -> decltype(f()) {
    using R = decltype(f());
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
    struct Run : proactor::Completion {
      explicit Run(std::shared_ptr<std::packaged_task<R()>> t) : task(std::move(t)) {}
      void complete() override { (*task)(); }
      std::shared_ptr<std::packaged_task<R()>> task;
    };
    std::future<R> result = task->get_future();
    proactor.post_completion(std::make_unique<Run>(task));
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      throw std::runtime_error("the event loop did not run the task");
    }
    return result.get();
  }

  // Polls pred on the loop's thread; false after ten seconds.
  template <class P>
  bool eventually(P pred) {
    for (int i = 0; i < 1000; ++i) {
      if (on_loop(pred)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  std::size_t sessions() {
    return on_loop([this] { return acceptor->session_count(); });
  }

  // One request on a fresh connection; its answer.
  Frame ask(const Bytes& request) {
    Wire_Client client(port);
    EXPECT_TRUE(client.connected());
    client.send(request);
    std::optional<Frame> answer = client.read_frame();
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(Frame{});
  }

  SeedHostApp app;
  Test_Catalogue catalogue;
  Test_Scan_Stat scan_stat;
  Test_Updater updater;
  Test_Publisher publisher;
  Test_Result_Channel result_channel;
  Listener_Port_Flags port_flags;
  Monitor_Services services{app, catalogue, scan_stat, updater, publisher, result_channel, port_flags};
  proactor::Proactor proactor;
  std::unique_ptr<Monitor_Acceptor> acceptor;
  std::uint16_t port = 0;
  std::thread loop;
};

}  // namespace monitortest
