// The ports the program itself uses: the API on 8081 and discovery on the configured port
// (45452 by default). These tests hold the ctest resource lock "fixed_ports".
#include <utility>  // before asio: its headers use std::exchange without including it

#include "api_client.h"
#include "test_env.h"

#include "base/ios.h"
#include "base/model.h"
#include "base/paths.h"
#include "net/am.h"
#include "net/lighthouse.h"
#include "store/config.h"

class fixed_port_test : public model_env_test {};

TEST_F(fixed_port_test, the_api_serves_on_8081) {
  // The server is stopped before any check, so that a failing one does not leave its thread behind.
  am_start_http_server();
  const std::uint16_t port = am_wait_listening(std::chrono::seconds(10));
  const std::string body = port == 8081 ? http_exchange(8081, http_get_request("/hello")).body : "";
  am_stop_http_server();
  EXPECT_EQ(port, 8081);
  EXPECT_EQ(body, "Hello World!");
}

TEST_F(fixed_port_test, discovery_answers_on_the_configured_default_port) {
  conf_init();
  io_service_start();
  lighthouse_start();
  const auto port = lighthouse_port();
  const auto answer = udp_exchange(45452, "hello");
  lighthouse_stop();
  io_service_stop();
  io_service_thread_join();
  EXPECT_EQ(port, 45452);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->data, "hello");
}
