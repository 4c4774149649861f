#pragma once

namespace velkor {

// Hands the pages of freed memory that the C library keeps in its heaps back
// to the system. Called after each clip is filed: a station runs all day, and
// what a clip's buffers (and the camera's, in the web engine) held must not
// stay resident until the evening.
void give_back_free_memory();

}  // namespace velkor
