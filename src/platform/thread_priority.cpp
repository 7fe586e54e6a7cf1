#include "platform/thread_priority.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace zn::platform {

void lower_this_thread_priority() {
  // Ten steps: the thread then gets about a tenth of a core that another thread of the
  // process wants, and all of one that nobody wants.
  constexpr int STEPS = 10;
  const auto self = static_cast<id_t>(::gettid());
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, self);
  if (errno != 0) return;
  (void)::setpriority(PRIO_PROCESS, self, nice + STEPS < 19 ? nice + STEPS : 19);
}

}  // namespace zn::platform
