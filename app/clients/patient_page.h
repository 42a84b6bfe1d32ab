#pragma once
// The patient record of a clinic company: identity, declared history and
// clinical notes, the dental chart and the follow-up. Read and written only
// through the patient's local clinic record, so that it stays readable
// without the service and a change made offline waits as one local draft.
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "app/clients/patient_page_state.h"
#include "embedding/json.h"
#include "app/data/business_api.h"
#include "app/data/clinic_cache.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace patient_page {

struct Label {
  const char* key;
  const char* label;
};
// The identity fields, the 30 history flags and the 15 clinical notes, in their order.
const std::vector<Label>& identityFields();
const std::vector<Label>& historyFlags();
const std::vector<Label>& clinicalNotes();
// The four statuses of an observation.
const std::vector<Label>& statuses();

struct Face {
  const char* code;
  const char* label;
  const char* letter;  // "" for the whole tooth
  int left, top;       // cell in the 144 x 144 diagram
};
// The five drawn faces, then "globale" (the whole tooth).
const std::vector<Face>& faces();
QString faceLabel(const std::string& code);  // the code itself when unknown
QString statusLabel(const std::string& code);

struct Quadrant {
  QString title;
  std::vector<int> teeth;  // left to right
};
// The adult chart, or the child one.
std::vector<Quadrant> toothQuadrants(bool child);

// A history flag counts as declared when it is the number 1 or a text that reads as 1.
bool declared(const Json& value);
// A colour text "#RRGGBB": the first "#" replaced by "ff", read as hexadecimal,
// its lowest 32 bits as alpha, red, green, blue; `fallback` when unreadable
// (a text without "#" included: it would read as fully transparent).
QColor readColour(const Json& value, const QColor& fallback);
// The observations of one tooth, in the record's order.
Json toothObservations(const Json& data, const QString& number);

}  // namespace patient_page

// A full page that closes with a value or with nothing (its back button).
class PatientResultPage : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  const std::optional<Json>& result() const { return result_; }
  void finish(std::optional<Json> result);

 Q_SIGNALS:
  void finished();

 private:
  std::optional<Json> result_;
};

namespace patient_page {
// Chips laid out left to right, `perRow` to a row.
QWidget* chipRows(const QList<QWidget*>& chips, int perRow, const char* name);
// Shows the page over `context` (pushed on its navigator, else in a dialog)
// and completes with what it closed with.
QCoro::Task<std::optional<Json>> runPage(QWidget* context, PatientResultPage* page);
}  // namespace patient_page

// The record editor: identity, sex, declared history and clinical notes.
class PatientEditor : public PatientResultPage {
  Q_OBJECT
 public:
  explicit PatientEditor(Json data, QWidget* parent = nullptr);
  // {"patient": {identity, "sexe"}, "medical": {notes, flags}} from the inputs.
  Json change() const;

 private:
  std::vector<std::pair<std::string, QLineEdit*>> identity_;
  QComboBox* sex_ = nullptr;
  QString storedSex_;
  std::vector<std::pair<std::string, QCheckBox*>> flags_;
  std::vector<std::pair<std::string, QPlainTextEdit*>> notes_;
};

// The five-face diagram of one tooth, its selected face and the whole-tooth button.
class ToothFaces : public QWidget {
  Q_OBJECT
 public:
  ToothFaces(QString selected, Json observations, std::function<void(QString)> choose, QWidget* parent = nullptr);
  // The colour of a face: its newest observation's colour, pale grey without one.
  QColor faceColor(const QString& code) const;
  static QColor faceColor(const Json& observations, const QString& code);
  // Black at 87 % on a light fill, else white.
  static QColor letterColor(const QColor& fill);
  const QString& selected() const { return selected_; }

 private:
  QString selected_;
  Json observations_;
};

// The editor of a new observation of one tooth.
class ToothEditor : public PatientResultPage {
  Q_OBJECT
 public:
  ToothEditor(QString tooth, bool child, Json diagnoses, QString face, Json observations, QWidget* parent = nullptr);
  // The new observation from the inputs.
  Json observation() const;
  bool canSave() const;

 private:
  void buildFaces();
  QString tooth_;
  bool child_;
  Json diagnoses_;
  QString face_;
  Json observations_;
  QComboBox* diagnosis_ = nullptr;
  QComboBox* status_ = nullptr;
  QPlainTextEdit* note_ = nullptr;
  QWidget* facesHolder_ = nullptr;
  QPushButton* save_ = nullptr;
};

class PatientPage : public QWidget {
  Q_OBJECT
 public:
  PatientPage(BusinessApi api, std::int64_t patientId, QWidget* parent = nullptr);
  ~PatientPage() override;

  PatientPageState* state() const { return state_; }
  // Opens the tooth's sheet over the window.
  void openTooth(const QString& number);
  // The edit button: the record editor, then the change saved as a draft.
  QCoro::Task<void> editRecord();
  // "Retirer le brouillon": asks, then discards.
  QCoro::Task<void> askDiscard();
  // The sheet's "Ajouter une observation".
  QCoro::Task<void> addObservation(QString tooth, QString face);

 private:
  void refresh();
  void rebuild();
  QWidget* dossierTab();
  QWidget* teethTab();

  PatientPageState* state_ = nullptr;
  QLabel* title_ = nullptr;
  QToolButton* sync_ = nullptr;
  QToolButton* edit_ = nullptr;
  QTabBar* tabs_ = nullptr;
  QWidget* noticeHolder_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* error_ = nullptr;
  QWidget* draft_ = nullptr;
  QToolButton* draftToggle_ = nullptr;
  QWidget* draftBody_ = nullptr;
  QLabel* draftText_ = nullptr;
  QLabel* draftRefused_ = nullptr;
  QLabel* unloaded_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QString historyView_;
};
