#include "platform/free_memory.h"

#include <cstdlib>  // defines __GLIBC__ where glibc is the C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velkor {

void give_back_free_memory() {
#if defined(__GLIBC__)
  // glibc returns only the free space at the top of a heap by itself. A
  // clip's buffers of a few MB, freed between small blocks that live on, stay
  // resident as holes the next clip does not fill: about 2.5 MB more each clip.
  malloc_trim(0);
#endif
  // Windows's heap decommits large free blocks by itself.
}

}  // namespace velkor
