// The run's thread that makes the totals while the workbook is compressed yields to it, and
// only it: the process's other threads keep their priority.
#include "platform/thread_priority.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <thread>

namespace zn::platform {
namespace {

int nice_of_this_thread() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); }

TEST(ThreadPriority, OnlyTheCallingThreadYields) {
  const int before = nice_of_this_thread();
  int lowered = before;
  int beside = before;
  std::thread worker([&] {
    lower_this_thread_priority();
    lowered = nice_of_this_thread();
  });
  worker.join();
  std::thread other([&] { beside = nice_of_this_thread(); });
  other.join();
  EXPECT_EQ(lowered, before + 10 < 19 ? before + 10 : 19);
  EXPECT_EQ(nice_of_this_thread(), before);
  EXPECT_EQ(beside, before);
}

}  // namespace
}  // namespace zn::platform
