// The running program answers advert queries on the upload port + 1.
#include "program_fixture.h"

#include "platform/service/service_manager.h"

#include <chrono>
#include <string>
#include <thread>

using namespace svc;

TEST_F(Program_Test, RunningServiceAnswersAdvertQueriesOnTheUploadPortPlusOne) {
  // The query port is chosen first and the upload port derived from it: a query port of 40001
  // gives an upload port of 40000.
  const unsigned short query_port = kxtest::closed_port();
  const std::string upload_port = std::to_string(query_port - 1);
  // Has to be in place before the service starts, so that it comes up on these ports.
  write("dat/monitor.dat", "seedhost.cdn.bind.ip=127.0.0.1\nseedhost.cdn.bind.port=" + upload_port + "\n");
  ASSERT_EQ(tessera("-i").exit_code, 0);
  auto service = publish_service();
  ASSERT_TRUE(service);
  ASSERT_TRUE(start_service(*service)) << last_error_message();
  Service_Status status = wait_for_state(*service, SERVICE_RUNNING);

  // The listeners open just after the running state: ask until it answers.
  const std::string request = "GET /getAD/" + std::string(40, 'F') + " HTTP/1.1\r\nIsSrc: 1\r\n\r\n";
  std::string answer;
  // An empty answer covers a refused connection as well, so the loop retries up to 100 times, 100
  // ms apart.
  for (int i = 0; i < 100 && answer.empty(); ++i) {
    answer = exchange_once(query_port, request);
    if (answer.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
  // The variable name is built from the bind address with its dots turned into underscores, and
  // from the upload port, not the port that was asked.
  EXPECT_NE(answer.find("\r\n\r\nvar quma_ad_127_0_0_1_" + upload_port + " = {\r\nVer:\""), std::string::npos) << answer;
  EXPECT_NE(answer.find("\",\r\nAuth:\"4\"\r\n}\r\n\r\n"), std::string::npos) << answer;  // no such file

  ASSERT_TRUE(control_service(*service, SERVICE_CONTROL_STOP, status)) << last_error_message();
  // The port is tried again only after the stopped state is reached, because an earlier request
  // might still be answered.
  status = wait_for_state(*service, SERVICE_STOPPED);
  EXPECT_EQ(status.win32_exit_code, 0u);
  EXPECT_TRUE(exchange_once(query_port, request).empty());  // closed with the service
}
