#pragma once
// The read-only follow-up of a patient record: one timeline of care,
// appointments and tooth observations newest first, and the prescriptions
// and the document directory as the service sent them with the record.
#include <QString>
#include <QWidget>

#include "embedding/json.h"

namespace patient_history {
// Entries {"kind", "date", "title", "detail"} (texts), greatest date first.
Json patientTimeline(const Json& data);
}  // namespace patient_history

class QVBoxLayout;
class QPushButton;

class PatientHistory : public QWidget {
  Q_OBJECT
 public:
  // `data` is the record's snapshot (an empty map when there is none).
  explicit PatientHistory(Json data, QWidget* parent = nullptr);

  // "Historique", "Ordonnances" or "Documents".
  const QString& view() const { return view_; }
  void setView(const QString& view);

 private:
  void build();
  void buildTimeline();
  void buildPrescriptions();
  void buildDocuments();

  Json data_;
  QString view_ = QStringLiteral("Historique");
  QList<QPushButton*> chips_;
  QWidget* content_ = nullptr;
  QVBoxLayout* contentLayout_ = nullptr;
};
