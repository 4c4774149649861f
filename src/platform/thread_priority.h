#pragma once
// Background work that must never take time from the recording (the copy
// into the archive folder) runs at a lower priority than the rest.
namespace velkor {

// Lowers the calling thread's CPU and disk priority to the lowest the
// system offers; best effort.
void lower_this_thread_priority();

// For a whole program that serves others beside the station (the web view
// of the history): called before it starts any thread, so that every thread
// inherits it. Lower CPU and disk priority than the app's, yet still ahead
// of the archive copy, so a search still answers while the station records.
void lower_this_process_priority();

}  // namespace velkor
