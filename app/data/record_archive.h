#pragma once
// The synced history of the cash journal and of the sales queue, kept apart
// from the records they came from so that a new sale reads and writes only
// the work still in progress. Each segment holds a batch of items, written
// once under its own key (the record's key, "|archive|" and a random id) and
// never changed afterwards: an id names one content for good, so a segment is
// decoded once per process and kept (a stored record keeps the ids of its
// segments, which is the check that a kept copy is still the stored one).
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include <QCoroTask>

#include "embedding/json.h"

namespace record_archive {

// Synced items are moved out once this many of them wait in a record.
inline constexpr std::size_t kBatch = 50;

// One stored segment as decoded: its items (a JSON list) and their keys.
struct Segment {
  Json items = Json::array();
  std::unordered_set<std::string> keys;
};

// The key a segment is stored under.
std::string segmentKey(const std::string& base, const std::string& id);

// Stores the items (a JSON list) as a new segment and gives its id. keyOf
// names an item's key (the journal's event key, the queue's request key).
// The dump runs on a worker thread.
QCoro::Task<std::string> put(std::string base, Json items, std::string (*keyOf)(const Json&));
// The segment, decoded on a worker thread at its first use; an empty segment
// when nothing is stored under the id. A stored value that is not a list
// throws std::runtime_error.
QCoro::Task<std::shared_ptr<const Segment>> get(std::string base, std::string id, std::string (*keyOf)(const Json&));
// Every segment of the ids, in order.
QCoro::Task<std::vector<std::shared_ptr<const Segment>>> all(std::string base, std::vector<std::string> ids,
                                                             std::string (*keyOf)(const Json&));
// Removes the stored segment and the copy kept of it.
QCoro::Task<void> drop(std::string base, std::string id);

// Jobs run on worker threads so far (the dumps and decodings of segments).
int workerJobs();

}  // namespace record_archive
