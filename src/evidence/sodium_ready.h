#pragma once

namespace velkor {

// libsodium initialised once for the whole process (safe from any thread);
// false when it could not be.
bool sodium_ready();

}  // namespace velkor
