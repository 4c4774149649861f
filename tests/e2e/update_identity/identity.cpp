// The version and update channel of the programs that the update's
// end-to-end test packages: linked in place of the release's own, with the
// version fixed at build time and the channel's address and release key
// given by the test, which runs its own HTTPS server and signs with its own
// key.
#include <cstdlib>

#include "velkor_build_config.h"

namespace {

const char* from_environment(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read before any thread starts
  return value != nullptr ? value : "";
}

}  // namespace

namespace velkor::build {
const char* const kVersion = VELKOR_E2E_VERSION;
const char* const kUpdaterHost = from_environment("VELKOR_E2E_UPDATE_ADDRESS");
const char* const kUpdaterPublicKey = from_environment("VELKOR_E2E_UPDATE_PUBLIC_KEY");
}  // namespace velkor::build
