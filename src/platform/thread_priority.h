#pragma once
// Background work that must never take time from the recording (the copy
// into the archive folder) runs at a lower priority than the rest.
namespace velkor {

// Lowers the calling thread's CPU and disk priority to the lowest the
// system offers; best effort.
void lower_this_thread_priority();

}  // namespace velkor
