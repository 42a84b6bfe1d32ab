/*
 * Builds the follow-up view of a patient record from one Json snapshot. A click on a chip goes
 * through setView() to build(), which empties the content layout and fills it again for the chosen
 * view. The chip's text doubles as the key of the view, so the labels and the strings compared in
 * build() have to match. The timeline merges three lists of the snapshot into one sorted list,
 * while the other two views read one list each and tell an absent list from an empty one. The
 * snapshot is set in the constructor and only read afterwards.
 */
#include "app/clients/patient_history.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/clients/clients_widgets.h"
#include "app/clients/patient_text.h"
#include "app/ui/shell_palette.h"
#include "app/ui/windows_desktop_style.h"

using patient_text::field;
using patient_text::qt;

namespace patient_history {

Json patientTimeline(const Json& data) {
  Json out = Json::array();
  // Stores all four values as text, which the sort below and the get<std::string>() calls in
  // buildTimeline() depend on.
  auto entry = [&out](const char* kind, std::string date, std::string title, std::string detail) {
    Json e = Json::object();
    e["kind"] = kind;
    e["date"] = std::move(date);
    e["title"] = std::move(title);
    e["detail"] = std::move(detail);
    out.push_back(std::move(e));
  };
  for (const Json& care : patient_text::list(data, "care")) {
    std::string title = field(care, "produit");
    // A product that is blank after trimming counts as missing, so the title falls back to the
    // intervention and, if that is empty too, to "Soin".
    if (patient_text::trimmed(title).empty()) title = field(care, "intervention");
    if (title.empty()) title = "Soin";
    // A missing or null tooth becomes "0", the value that stands for the whole mouth. So a care
    // without "dent" reads "Toute la bouche", and one with the text "16" reads "Dent 16".
    std::string tooth = care.is_object() && care.contains("dent") && !care["dent"].is_null() ? field(care, "dent") : "0";
    entry("Soins", field(care, "dateintervention"), title, tooth == "0" ? "Toute la bouche" : "Dent " + tooth);
  }
  for (const Json& appointment : patient_text::list(data, "appointments"))
    entry("Rendez-vous", field(appointment, "date_heure"), "Rendez-vous", field(appointment, "note"));
  for (const Json& tooth : patient_text::list(data, "teeth"))
    entry("Dents", field(tooth, "date_evenement"),
          "Dent " + field(tooth, "dent_numero") + " · " + field(tooth, "diagnostic_libelle"),
          field(tooth, "surface") + " · " + field(tooth, "statut") + "\n" + field(tooth, "note"));
  // The dates are compared as text, which matches time order only while they are written year
  // first with padded numbers: "2024-05-10" comes before "2024-05-09". An entry with an empty date
  // goes last. Of two texts with the same start the longer is greater, so "2024-05-10 09:30"
  // precedes "2024-05-10". The stable sort leaves equal dates in the order of insertion: care,
  // appointments, teeth.
  std::stable_sort(out.begin(), out.end(), [](const Json& a, const Json& b) {
    return a["date"].get<std::string>() > b["date"].get<std::string>();
  });
  return out;
}

}  // namespace patient_history

namespace {

// The label has no parent yet; the layout it is added to takes it over.
QLabel* note(const QString& text, const char* name) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setObjectName(name);
  label->setWordWrap(true);
  windows_desktop_style::setTextRole(label, windows_desktop_style::TextRole::Muted);
  return label;
}

// One entry: an optional icon, a bold title and the detail below it.
QWidget* entry(const QIcon& icon, const QString& title, const QString& detail, const char* name) {
  auto* row = new QWidget;
  row->setObjectName(name);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 6, 0, 6);
  line->setSpacing(12);
  // Without an icon the column is left out altogether, so the texts start at the left edge.
  if (!icon.isNull()) {
    auto* picture = new QLabel;
    picture->setPixmap(icon.pixmap(22, 22));
    picture->setFixedWidth(26);
    line->addWidget(picture, 0, Qt::AlignTop);
  }
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* head = new QLabel(title);
  // Title and detail come from the record. QLabel would otherwise guess the format and could
  // render text that looks like HTML as markup.
  head->setTextFormat(Qt::PlainText);
  head->setObjectName("history-title");
  head->setWordWrap(true);
  head->setStyleSheet("font-weight: 600;");
  texts->addWidget(head);
  auto* below = new QLabel(detail);
  below->setTextFormat(Qt::PlainText);
  below->setObjectName("history-detail");
  below->setWordWrap(true);
  windows_desktop_style::setTextRole(below, windows_desktop_style::TextRole::BodySmall);
  texts->addWidget(below);
  line->addLayout(texts, 1);
  return row;
}

}  // namespace

// The content layout has to exist before build() runs at the end, because build() clears and fills
// it.
PatientHistory::PatientHistory(Json data, QWidget* parent) : QWidget(parent), data_(std::move(data)) {
  setObjectName("patient-history");
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(16, 12, 16, 12);
  root->setSpacing(10);
  auto* chips = new QHBoxLayout;
  chips->setSpacing(8);
  for (const char* label : {"Historique", "Ordonnances", "Documents"}) {
    auto* chip = new QPushButton(QString::fromUtf8(label));
    chip->setObjectName(QString("history-chip-%1").arg(QString::fromUtf8(label)));
    windows_desktop_style::setButtonKind(chip, windows_desktop_style::ButtonKind::Chip);
    connect(chip, &QPushButton::clicked, this, [this, chip]() { setView(chip->text()); });
    chips->addWidget(chip);
    chips_ << chip;
  }
  chips->addStretch(1);
  root->addLayout(chips);
  auto* scroll = new QScrollArea;
  // The content follows the width of the view, so the word-wrapped labels break instead of running
  // out sideways.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  content_ = new QWidget;
  contentLayout_ = new QVBoxLayout(content_);
  contentLayout_->setContentsMargins(0, 0, 0, 0);
  contentLayout_->setSpacing(4);
  scroll->setWidget(content_);
  root->addWidget(scroll, 1);
  build();
}

// A name other than the three is kept in view_ but shows the timeline with no chip checked.
void PatientHistory::setView(const QString& view) {
  view_ = view;
  build();
}

void PatientHistory::build() {
  // Runs on every build, so a chip that toggled itself when clicked is checked again if it is the
  // current view.
  for (QPushButton* chip : chips_) chip->setChecked(chip->text() == view_);
  clients_widgets::clearLayout(contentLayout_);
  if (view_ == "Ordonnances") buildPrescriptions();
  else if (view_ == "Documents") buildDocuments();
  else buildTimeline();
  // Added here rather than in the three builders, so it also applies when one of them returns
  // early. It keeps a short list at the top.
  contentLayout_->addStretch(1);
}

void PatientHistory::buildTimeline() {
  contentLayout_->addWidget(note("Soins et rendez-vous : les 100 derniers de chaque catégorie. Observations dentaires "
                                 "enregistrées.",
                                 "history-note"));
  const Json timeline = patient_history::patientTimeline(data_);
  if (timeline.empty()) contentLayout_->addWidget(note("Aucun événement enregistré", "history-empty"));
  const QColor tint = shell_palette::primary(this);
  for (const Json& item : timeline) {
    const std::string kind = item["kind"].get<std::string>();
    // These strings must equal the kinds written by patientTimeline(); any other kind, today
    // "Rendez-vous", gets the event icon.
    const auto glyph = kind == "Soins"  ? clients_widgets::Glyph::Care
                       : kind == "Dents" ? clients_widgets::Glyph::Tooth
                                         : clients_widgets::Glyph::Event;
    contentLayout_->addWidget(entry(clients_widgets::icon(glyph, tint, 22), qt(item["title"]),
                                    qt(item["date"]) + " · " + qt(item["kind"]) + "\n" + qt(item["detail"]),
                                    "history-entry"));
  }
}

void PatientHistory::buildPrescriptions() {
  contentLayout_->addWidget(note("Lecture des prescriptions enregistrées sur le web. La création et la modification "
                                 "restent sur le web.",
                                 "history-note"));
  // A null stands in when the snapshot is not a map or has no such key. Both then fail the array
  // test and show the "non disponibles" note, whereas an empty array means that none is recorded.
  const Json lines = data_.is_object() ? data_.value("prescriptions", Json()) : Json();
  if (!lines.is_array()) {
    contentLayout_->addWidget(note("Ordonnances non disponibles dans ce dossier téléchargé. Actualisez le dossier en "
                                   "ligne.",
                                   "history-empty"));
    return;
  }
  if (lines.empty()) contentLayout_->addWidget(note("Aucune ordonnance enregistrée", "history-empty"));
  // Past the array test data_ is known to be a map. A missing flag counts as false, so the note
  // needs an explicit true; the 500 is only text, and nothing here cuts the list.
  if (data_.value("prescriptions_more", Json(false)) == Json(true))
    contentLayout_->addWidget(note("500 lignes les plus récentes. Consultez le web pour la suite ; une ordonnance peut "
                                   "être partielle.",
                                   "history-more"));
  // One card for each line, not for each prescription: three lines with the same "numero" give
  // three cards with the same heading.
  for (const Json& line : lines) {
    auto* card = new QFrame;
    card->setObjectName("prescription-card");
    // The selector confines the border to the card. QLabel derives from QFrame, so a bare QFrame
    // rule would also frame the labels inside.
    card->setStyleSheet(QString("QFrame#prescription-card{border:1px solid %1;border-radius:6px;}")
                            .arg(shell_palette::css(shell_palette::outline(this))));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(2);
    auto* head = new QLabel("Ordonnance " + qt(field(line, "numero")) + " · " + qt(field(line, "dateprescription")));
    head->setTextFormat(Qt::PlainText);
    windows_desktop_style::setTextRole(head, windows_desktop_style::TextRole::BodySmall);
    column->addWidget(head);
    auto* drug = new QLabel(qt(field(line, "medicament")));
    drug->setTextFormat(Qt::PlainText);
    drug->setStyleSheet("font-weight: 700;");
    drug->setWordWrap(true);
    column->addWidget(drug);
    // All three rows are added whatever the values are, so an empty field leaves its caption
    // visible.
    for (const QString& text :
         {"Posologie : " + qt(field(line, "posologie")),
          "Quantité : " + qt(field(line, "quantite")) + " " + qt(field(line, "unite")),
          "Fréquence : " + qt(field(line, "nombrefoisjour")) + " · Durée : " + qt(field(line, "nombrejour"))}) {
      auto* label = new QLabel(text);
      label->setTextFormat(Qt::PlainText);
      label->setWordWrap(true);
      column->addWidget(label);
    }
    contentLayout_->addWidget(card);
  }
}

void PatientHistory::buildDocuments() {
  contentLayout_->addWidget(note("Répertoire des radiographies. Les images ne sont pas téléchargées dans cette "
                                 "version ; consultez-les sur le web.",
                                 "history-note"));
  // Same rule as for prescriptions: no array means the list did not come with the record, an empty
  // one means there are no documents.
  const Json documents = data_.is_object() ? data_.value("documents", Json()) : Json();
  if (!documents.is_array()) {
    contentLayout_->addWidget(note("Documents non disponibles dans ce dossier téléchargé. Actualisez le dossier en "
                                   "ligne.",
                                   "history-empty"));
    return;
  }
  if (documents.empty()) contentLayout_->addWidget(note("Aucun document enregistré", "history-empty"));
  if (data_.value("documents_more", Json(false)) == Json(true))
    contentLayout_->addWidget(note("100 documents les plus récents. Consultez le web pour la suite.", "history-more"));
  const QColor tint = shell_palette::primary(this);
  // Only the directory data is shown: date and type on the first line of the detail, then the
  // original file name, then the note.
  for (const Json& document : documents)
    contentLayout_->addWidget(entry(clients_widgets::icon(clients_widgets::Glyph::Document, tint, 22),
                                    qt(field(document, "titre")),
                                    qt(field(document, "date_examen")) + " · " + qt(field(document, "type_examen")) +
                                        "\n" + qt(field(document, "nom_original")) + "\n" + qt(field(document, "note")),
                                    "history-document"));
}
