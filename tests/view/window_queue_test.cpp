// The one way what the session says reaches a window: pushed on the
// session's thread, drained on the window's, nothing lost or reordered.
#include "view/window_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace krv {
namespace {

// Something the session said, marked by its detail.
SessionEvent said(std::string text) {
  return {SessionEvent::What::pairSetup, {}, std::move(text)};
}

// What a window took, lines as they are and messages marked.
struct Taken {
  std::vector<std::string> items;
  int batches = 0;
  int states = 0;
  WindowQueue::Handlers handlers() {
    return {[this](std::span<const std::string> lines) {
              ++batches;
              items.insert(items.end(), lines.begin(), lines.end());
            },
            [this](const SessionEvent& e) { items.push_back("message " + e.detail); },
            [this] { ++states; }};
  }
};

TEST(WindowQueue, APushingThreadAndADrainingThreadKeepEveryLineInOrder) {
  // Short bursts with pauses between them, so that drains begin and end
  // all through the pushing: a wake lost anywhere leaves lines waiting
  // that no drain will take.
  constexpr int kLines = 20000;
  WindowQueue queue;
  std::mutex mutex;
  std::condition_variable woken;
  int wakes = 0;
  queue.setWake([&] {
    std::lock_guard lock(mutex);
    ++wakes;
    woken.notify_one();
  });
  Taken taken;
  bool stalled = false;
  // The window's thread: drains on each wake until everything is there.
  std::thread window([&] {
    int seen = 0;
    const auto handlers = taken.handlers();
    while (taken.items.size() < kLines + 1) {
      std::unique_lock lock(mutex);
      if (!woken.wait_for(lock, std::chrono::seconds(10), [&] { return wakes > seen; })) {
        stalled = true;
        return;
      }
      seen = wakes;
      lock.unlock();
      queue.drain(handlers);
    }
  });
  for (int i = 0; i < kLines; ++i) {
    queue.journalLine("line " + std::to_string(i));
    if (i == kLines / 2) {
      queue.event(said("half way"));
      queue.memoryDirtyChanged(true);
      queue.faultsChanged(1);
    }
    if (i % 7 == 0) std::this_thread::yield();
  }
  window.join();

  ASSERT_FALSE(stalled) << "no wake for what was waiting after " << taken.items.size();
  ASSERT_EQ(taken.items.size(), std::size_t{kLines + 1});
  for (int i = 0, at = 0; i < kLines; ++i, ++at) {
    ASSERT_EQ(taken.items[std::size_t(at)], "line " + std::to_string(i));
    if (i == kLines / 2) {
      ASSERT_EQ(taken.items[std::size_t(++at)], "message half way");
    }
  }
  EXPECT_GE(taken.states, 1);
}

TEST(WindowQueue, WhatIsSaidBeforeTheWakeIsSetWaitsForTheFirstDrain) {
  WindowQueue queue;
  queue.event(said("Puerto no definido"));
  int wakes = 0;
  queue.setWake([&] { ++wakes; });
  Taken taken;
  queue.drain(taken.handlers());
  EXPECT_EQ(taken.items, std::vector<std::string>{"message Puerto no definido"});
  queue.journalLine("a");
  queue.journalLine("b");
  EXPECT_EQ(wakes, 1);
}

TEST(WindowQueue, ADrainInsideAHandlerKeepsTheOrder) {
  // A modal box runs a loop of its own inside the message handler: what is
  // said meanwhile must wake that loop, and the lines it drains then must
  // still follow the message.
  WindowQueue queue;
  int wakes = 0;
  queue.setWake([&] { ++wakes; });
  Taken taken;
  WindowQueue::Handlers handlers = taken.handlers();
  bool nested = false;
  handlers.event = [&](const SessionEvent& e) {
    taken.items.push_back("message " + e.detail);
    const int before = wakes;
    queue.journalLine("C");
    if (!nested) {
      nested = true;
      EXPECT_EQ(wakes, before + 1);
      queue.drain(handlers);
    }
  };
  queue.journalLine("A");
  queue.event(said("M"));
  queue.journalLine("B");
  queue.drain(handlers);
  EXPECT_EQ(taken.items, (std::vector<std::string>{"A", "message M", "B", "C"}));
}

TEST(WindowQueue, WhatComesDuringADrainWakesTheWindowAgain) {
  // A host that never pauses must not keep the window in one drain.
  WindowQueue queue;
  int wakes = 0;
  queue.setWake([&] { ++wakes; });
  Taken taken;
  WindowQueue::Handlers handlers = taken.handlers();
  handlers.lines = [&](std::span<const std::string> lines) {
    taken.items.insert(taken.items.end(), lines.begin(), lines.end());
    queue.journalLine("more");
  };
  queue.journalLine("first");
  EXPECT_EQ(wakes, 1);
  queue.drain(handlers);
  EXPECT_EQ(taken.items, std::vector<std::string>{"first"});
  EXPECT_EQ(wakes, 2);
  queue.drain(taken.handlers());
  EXPECT_EQ(taken.items, (std::vector<std::string>{"first", "more"}));
}

}  // namespace
}  // namespace krv
