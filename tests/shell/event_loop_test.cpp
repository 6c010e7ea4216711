#include "shell/event_loop.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

namespace keva::shell {
namespace {

using namespace std::chrono_literals;

constexpr auto kNever = std::chrono::hours(1);
// The code of a loop that a guard had to end.
constexpr int kHeld = 99;

// Runs the loop on this thread while `drive` runs on another, and returns the loop's exit code. A
// loop still running a minute after `drive` returned is made to quit with kHeld: only a guard, so
// that a loop that does not end fails its test instead of holding the whole run.
int run_while(EventLoop& loop, const std::function<void()>& drive) {
  std::promise<void> ended;
  std::future<void> ended_future = ended.get_future();
  std::thread driver([&] {
    drive();
    if (ended_future.wait_for(1min) != std::future_status::ready) loop.quit(kHeld);
  });
  const int code = loop.run();
  ended.set_value();
  driver.join();
  return code;
}

TEST(EventLoopTest, TasksRunInOrderUntilTheFirstQuitAndWhatIsStillQueuedIsDropped) {
  EventLoop loop(kNever, [] {});
  std::string ran;
  loop.post([&] { ran += 'a'; });
  loop.post([&] {
    ran += 'b';
    loop.quit(5);
    loop.quit(7);
  });
  loop.post([&] { ran += 'c'; });
  EXPECT_EQ(run_while(loop, [] {}), 5);
  EXPECT_EQ(ran, "ab");
}

TEST(EventLoopTest, MemoryGoesBackAfterAQuietMomentOrAtOnceAfterABurst) {
  for (const auto& [quiet, tasks] :
       {std::pair{0ms, size_t{1}}, std::pair{std::chrono::milliseconds(kNever), EventLoop::kBurstTasks}}) {
    size_t ran = 0;
    size_t ran_before_memory_went_back = 0;
    EventLoop loop(quiet, [&] {
      ran_before_memory_went_back = ran;
      loop.quit(0);
    });
    for (size_t i = 0; i < tasks; ++i) loop.post([&] { ++ran; });
    EXPECT_EQ(run_while(loop, [] {}), 0) << tasks << " tasks";
    EXPECT_EQ(ran_before_memory_went_back, tasks);
  }
}

TEST(EventLoopTest, ADeadlineEndsTheLoopWhateverItIsDoing) {
  enum class Doing { kQuietMoment, kNothing, kBurst };
  for (const auto& [doing, name] : {std::pair{Doing::kQuietMoment, "waiting out the quiet moment after work"},
                                    std::pair{Doing::kNothing, "waiting with nothing to do, memory given back"},
                                    std::pair{Doing::kBurst, "running a burst that never drains"}}) {
    // Fulfilled once the loop is doing what the case says; the deadline is set only then.
    std::promise<void> doing_it;
    std::once_flag once;
    auto now_doing_it = [&] { std::call_once(once, [&] { doing_it.set_value(); }); };
    EventLoop loop(doing == Doing::kNothing ? 0ms : std::chrono::milliseconds(kNever), now_doing_it);
    std::function<void()> task = [&] {
      if (doing == Doing::kBurst) loop.post(task);
      if (doing != Doing::kNothing) now_doing_it();
    };
    loop.post(task);
    const int code = run_while(loop, [&] {
      doing_it.get_future().wait();
      EXPECT_TRUE(loop.end_by(EventLoop::Clock::now() + 20ms));
    });
    EXPECT_EQ(code, 0) << name;
  }
}

TEST(EventLoopTest, AQuitEndsTheLoopBeforeItsDeadlineAndOnlyTheFirstDeadlineCounts) {
  EventLoop loop(kNever, [] {});
  EXPECT_EQ(run_while(loop,
                      [&] {
                        EXPECT_TRUE(loop.end_by(EventLoop::Clock::now() + kNever));
                        EXPECT_FALSE(loop.end_by(EventLoop::Clock::now()));
                        loop.quit(3);
                      }),
            3);
  EXPECT_FALSE(loop.end_by(EventLoop::Clock::now()));  // the loop has ended
}

}  // namespace
}  // namespace keva::shell
