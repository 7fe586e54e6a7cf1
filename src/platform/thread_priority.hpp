// Scheduling of the run's own threads.
#pragma once

namespace zn::platform {

// Lets the calling thread yield the cores to the process's other threads from now on (on Linux
// a thread's nice value is its own). A thread cannot take that back without privileges, so it
// is for a thread whose remaining work is the lesser part of what runs beside it and that ends
// with its run. Best effort: nothing happens where the system does not allow it.
void lower_this_thread_priority();

}  // namespace zn::platform
