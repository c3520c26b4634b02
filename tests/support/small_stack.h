#pragma once

// Runs code on a thread with a stack as small as a session's thread may
// get: 1 MiB, a Windows thread's default, where Linux gives 8 MiB. Code that
// recurses on what a client sent shows its fault here, not only in the field.

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <stdexcept>

namespace krv::test {

inline constexpr std::size_t kSessionStack = 1024 * 1024;

inline void onSmallStack(const std::function<void()>& run) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kSessionStack);
  pthread_t thread;
  auto body = [](void* f) -> void* {
    (*static_cast<const std::function<void()>*>(f))();
    return nullptr;
  };
  const int started =
      pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&run));
  pthread_attr_destroy(&attr);
  if (started != 0) throw std::runtime_error("cannot start a thread");
  pthread_join(thread, nullptr);
}

}  // namespace krv::test
