#pragma once
// Writes of the host's key-value store (catalogue channel) made on one worker
// thread, so that the encryption and the disk flush of a record that changes
// at every keystroke never hold the UI thread. Writes of one key reach the
// store in the order in which they were started; a write that has not begun
// when a newer one of the same key arrives is replaced by it, and both
// complete with the newer one's outcome (the last value wins). Completions
// come back on the thread that started the write (the UI thread).
//
// A key written here must not also be written directly: its readers wait
// for `settled` first.
#include <string>

#include <QCoroTask>

#include "embedding/json.h"

namespace store_writer {

// Stores the JSON text of the value under the key. Fails with ChannelError
// as local_store::write does. The value is queued before the first
// suspension, so the order of calls is the order of the writes.
QCoro::Task<void> write(std::string key, Json value);

// Completes once no write of the key is waiting or under way.
QCoro::Task<void> settled(std::string key);

// Blocks until every queued write has reached the store. The messenger is
// replaced only after this (channel::setMessenger), so no queued write is
// lost when the host goes away, nor sent to a messenger being freed.
void drain();

}  // namespace store_writer
