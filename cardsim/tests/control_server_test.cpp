// The control port: lines in, one reply line each, a quit ends the serving.
#include "control_server.h"

#include <gtest/gtest.h>

#include <thread>

#include "frame_client.h"

namespace cardsim {
namespace {

// Runs the control server on its own thread, sends it three lines in one write and collects the
// replies until all have come or the link closes.
TEST(ControlServerTest, AnswersEachLineAndEndsOnQuit) {
  CardSimulator sim;
  std::string address = UniqueLoopbackAddress();
  std::atomic<bool> keep_running{true};
  bool served = false;
  std::thread server([&] { served = ServeControl(sim, address, 29, keep_running); });
  testing::FrameClient client;
  bool connected = false;
  // The server thread may not be listening yet, so the connect is retried.
  for (int i = 0; i < 500 && !connected; ++i) {
    connected = client.Connect(address, 29);
    if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(connected);
  std::string lines = "input 5 1\r\nbogus\nquit\n";
  ASSERT_TRUE(client.SendRaw(reinterpret_cast<const uint8_t*>(lines.data()), static_cast<int>(lines.size())));
  std::string replies;
  // The expected replies take 3 + 26 + 3 = 32 bytes and may arrive in pieces.
  for (int i = 0; i < 250 && replies.size() < 32; ++i) {
    Frame chunk{};
    int got = client.Read(&chunk, 20);
    if (got < 0) break;
    replies.append(reinterpret_cast<const char*>(chunk.data()), static_cast<size_t>(got));
  }
  // The thread writes served, a plain bool, so it may be read only after the join.
  server.join();
  EXPECT_TRUE(served);
  EXPECT_EQ(replies, "ok\nerr unknown command bogus\nok\n");
  EXPECT_TRUE(sim.Input(5));
}

}  // namespace
}  // namespace cardsim
