#pragma once
// The C library's allocator keeps freed memory for later use. Over a whole
// shift of recordings (camera sessions opened and closed by the web view,
// clips streamed through the bridge) that memory is scattered across the
// heap and the process only grows.

namespace velkor {

// Gives the pages the allocator holds free back to the system; a few
// milliseconds, done once a clip is filed.
void release_free_heap_memory();

}  // namespace velkor
