#pragma once
// What the board's files share inside app/agenda: reading a row's fields
// and the overlap layout of one day's appointments.
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include <QDateTime>
#include <QString>

#include "embedding/json.h"

namespace calendar_board_detail {

// A member of an object, or null (anything else has no members).
const Json& member(const Json& object, const char* key);
QString textOf(const Json& value);
// A start or end of a row, in the service's form or any the store reads.
QDateTime readDateTime(const Json& value);

// The overlap layout over (start, end) pairs; gives (column, columns) per entry.
template <typename StartOf, typename EndOf>
std::vector<std::pair<int, int>> overlap(std::size_t count, StartOf startOf, EndOf endOf) {
  std::vector<std::pair<int, int>> out(count);
  using Time = decltype(startOf(std::size_t{}));
  std::vector<std::size_t> cluster;
  std::optional<Time> clusterEnd;
  auto close = [&] {
    std::vector<Time> columnEnds;
    std::vector<int> columnOf;
    for (std::size_t index : cluster) {
      const Time s = startOf(index);
      std::size_t column = 0;
      while (column < columnEnds.size() && columnEnds[column] > s) ++column;
      if (column == columnEnds.size()) {
        columnEnds.push_back(endOf(index));
      } else {
        columnEnds[column] = endOf(index);
      }
      columnOf.push_back(static_cast<int>(column));
    }
    for (std::size_t i = 0; i < cluster.size(); ++i)
      out[cluster[i]] = {columnOf[i], static_cast<int>(columnEnds.size())};
    cluster.clear();
    clusterEnd.reset();
  };
  for (std::size_t index = 0; index < count; ++index) {
    if (clusterEnd && startOf(index) >= *clusterEnd) close();
    cluster.push_back(index);
    const Time e = endOf(index);
    if (!clusterEnd || e > *clusterEnd) clusterEnd = e;
  }
  if (!cluster.empty()) close();
  return out;
}

}  // namespace calendar_board_detail
