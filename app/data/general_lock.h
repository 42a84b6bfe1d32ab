#pragma once
// The general lock of one account and company: the sales queue, the proforma
// journal, the offline settings, the patient drafts and the screens that read
// them run their read-change-write steps one at a time under it, in the order
// in which they asked. Not re-entrant: an action under it uses only the
// unlocked reads and writes of those stores.
#include <string>

#include "app/core/async_lock.h"

class BusinessApi;

namespace general_lock {

// "offline-sales|" and the namespace key: the sales queue's own store key.
std::string key(const BusinessApi& api);
// The process-wide lock table.
AsyncLock& table();

// Waits for the key of the account and company; held until the guard goes.
// Coroutines take the lock this way: g++ 12 mishandles a lambda that captures
// a coroutine's own parameters, so they do not hand one to locked().
inline AsyncLock::Acquire acquire(const BusinessApi& api) { return table().acquire(key(api)); }

// Runs fn (a callable giving a QCoro::Task) after every earlier action of the
// same key has ended, successfully or not; gives what fn gives. For plain
// functions that return the task.
template <typename Fn>
auto locked(const BusinessApi& api, Fn fn) -> decltype(fn()) {
  return table().run(key(api), std::move(fn));
}

}  // namespace general_lock
