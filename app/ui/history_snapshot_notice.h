#pragma once
// The line above a history list that says whether the list comes from the
// service or from the copy on this PC, with the time of its data and a
// refresh button.
//
// Given the snapshot that the history cache returns with a reply
// ({"saved_at", "local_copy", "offline_available"}) or none (null), and the
// refresh to run. Without a snapshot or a "saved_at" it is an empty box.
// Screens build a new one with each reply.
#include <functional>

#include <QWidget>

#include "embedding/json.h"

namespace history_snapshot_notice {
// "dd/MM/yyyy à HH:mm" in the PC's local time (a time stamp without a zone
// is local already), or "date inconnue" when the value does not read as a
// date and time.
QString snapshotDate(const Json& value);
}  // namespace history_snapshot_notice

class HistorySnapshotNotice : public QWidget {
  Q_OBJECT
 public:
  HistorySnapshotNotice(const Json& snapshot, std::function<void()> refresh, QWidget* parent = nullptr);
  // The shown text ("Copie locale · …" or "Données reçues · …"), empty when nothing shows.
  QString text() const { return text_; }

 private:
  QString text_;
};
