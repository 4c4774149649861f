/*
 * Runs sodium_init on the first call and remembers whether it succeeded.
 */
#include "evidence/sodium_ready.h"

#include <sodium.h>

namespace velkor {

bool sodium_ready() {
  static const bool kSodiumReady = sodium_init() >= 0;
  return kSodiumReady;
}

}  // namespace velkor
