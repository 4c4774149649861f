#pragma once
// A few readers of the same data directory, each with its own read-only
// connection to history.db (and to the shared history server), so that
// searches from many browsers run side by side instead of queueing behind
// the one connection the app's commands share.
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "app/app_state.h"
#include "base/result.h"

namespace velkor {

class StatePool {
 public:
  static Result<std::unique_ptr<StatePool>> open(const std::filesystem::path& data_dir, std::size_t readers);

  class Lease {
   public:
    Lease(StatePool& pool, AppState* state) : pool_(pool), state_(state) {}
    ~Lease() { pool_.give_back(state_); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    AppState& operator*() const { return *state_; }
    AppState* get() const { return state_; }

   private:
    StatePool& pool_;
    AppState* state_;
  };
  // Waits for a free reader.
  Lease lease();

 private:
  void give_back(AppState* state);

  std::vector<std::unique_ptr<AppState>> states_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<AppState*> free_;
};

}  // namespace velkor
