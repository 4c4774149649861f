#include "platform/administrator.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace velkor {

bool running_as_administrator() {
#ifdef _WIN32
  return false;  // the Windows install asks through its own installer
#else
  return geteuid() == 0;
#endif
}

}  // namespace velkor
