/*
 * Compiles to a malloc_trim call where __GLIBC__ is defined, and to an empty function otherwise.
 */
#include "platform/heap_release.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velkor {

void release_free_heap_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace velkor
