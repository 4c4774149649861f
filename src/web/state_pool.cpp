/*
 * Opens a fixed number of readers up front and lends each to one holder at a time: states_ owns
 * them, free_ lists those not lent out, and lease blocks until one comes back.
 */
#include "web/state_pool.h"

#include "web/web_state.h"

namespace velkor {

Result<std::unique_ptr<StatePool>> StatePool::open(const std::filesystem::path& data_dir, std::size_t readers) {
  auto pool = std::make_unique<StatePool>();
  for (std::size_t i = 0; i < readers; ++i) {
    auto state = open_web_state(data_dir);
    if (!state) return state.failure();
    pool->free_.push_back(state->get());
    pool->states_.push_back(std::move(*state));
  }
  return pool;
}

StatePool::Lease StatePool::lease() {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [&] { return !free_.empty(); });
  AppState* state = free_.back();
  free_.pop_back();
  return Lease(*this, state);
}

void StatePool::give_back(AppState* state) {
  {
    std::lock_guard lock(mutex_);
    free_.push_back(state);
  }
  // Notified after the mutex is released, so the woken thread can take it at once.
  freed_.notify_one();
}

}  // namespace velkor
