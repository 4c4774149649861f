#pragma once
#include <memory>
#include <mutex>

#include "history/history_db.h"

namespace velkor {

// The history connection behind its one lock. Every use goes through lock().
class LockedHistory {
 public:
  explicit LockedHistory(std::unique_ptr<HistoryDb> db) : db_(std::move(db)) {}

  class Guard {
   public:
    Guard(std::mutex& m, HistoryDb& db) : lock_(m), db_(db) {}
    HistoryDb& operator*() { return db_; }
    HistoryDb* operator->() { return &db_; }

   private:
    std::unique_lock<std::mutex> lock_;
    HistoryDb& db_;
  };

  Guard lock() { return Guard(mutex_, *db_); }

 private:
  std::mutex mutex_;
  std::unique_ptr<HistoryDb> db_;
};

}  // namespace velkor
