// The guard through which the scanner's threads use the port, the board and
// the application's outputs until close.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/UseGuard.h"

namespace {

TEST(UseGuard, AUseAfterCloseHasBegunIsRefused)
{
    CUseGuard guard;
    ASSERT_TRUE(guard.Enter());
    guard.Leave();
    EXPECT_TRUE(guard.Close(0)) << "nothing in progress";
    EXPECT_FALSE(guard.Enter());
    EXPECT_TRUE(guard.Close(0)) << "a refused use leaves nothing behind, and Close repeats";
}

TEST(UseGuard, CloseWaitsForTheUseInProgress)
{
    CUseGuard guard;
    ASSERT_TRUE(guard.Enter());
    std::atomic<bool> left{false};
    std::thread user([&] {
        // The sleep keeps the use open well into the main thread's Close, and left is set before
        // Leave, so a Close that came back early would find it still false.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        left = true;
        guard.Leave();
    });
    EXPECT_TRUE(guard.Close(5000));
    EXPECT_TRUE(left.load()) << "Close returned only after the use ended";
    user.join();
}

TEST(UseGuard, CloseGivesUpOnAUseThatOutlivesItsBound)
{
    CUseGuard guard;
    ASSERT_TRUE(guard.Enter());
    // The 50 ms run out with the use still in progress, so Close reports false. The guard is
    // closed all the same, and once the use has left, a further Close succeeds without waiting.
    EXPECT_FALSE(guard.Close(50));
    EXPECT_FALSE(guard.Enter()) << "refused all the same";
    guard.Leave();
    EXPECT_TRUE(guard.Close(0));
}

}  // namespace
