// The "Dents" tab of the patient record: the chart, the tooth sheet, the
// face diagram and the editor of a new observation.
#include <algorithm>
#include <cmath>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/clients/clients_widgets.h"
#include "app/clients/patient_page.h"
#include "app/clients/patient_text.h"
#include "app/core/receiver_guard.h"
#include "app/ui/business_widgets.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/shell_palette.h"
#include "app/ui/windows_desktop_style.h"

using patient_text::field;
using patient_text::qt;
using windows_desktop_style::ButtonKind;
using windows_desktop_style::TextRole;

namespace {

// Fill of a face without an observation, or whose latest one has no usable colour.
const QColor kNoFace(0xEE, 0xF1, 0xF4);
// Outline of a face that is not selected; the selected one takes the primary colour.
const QColor kCellBorder(0xAA, 0xB4, 0xC0);

// A tooth of the chart: a dot in the tooth's colour above its number.
class ToothButton : public QAbstractButton {
 public:
  ToothButton(const QString& number, const QColor& colour, QWidget* parent = nullptr)
      : QAbstractButton(parent), colour_(colour) {
    // The number is kept as the button's text, and paintEvent() draws it from there.
    setText(number);
    setObjectName("tooth-" + number);
    setAccessibleName("Dent " + number);
    setToolTip("Dent " + number);
    setFixedSize(58, 68);
    setCursor(Qt::PointingHandCursor);
  }
  const QColor& colour() const { return colour_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor outline = shell_palette::outline(this);
    p.setPen(QPen(underMouse() ? shell_palette::primary(this) : outline, 1));
    p.setBrush(shell_palette::surface(this));
    // The inset ends in a half so that the 1 pixel outline falls on whole pixels.
    p.drawRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), 8, 8);
    p.setPen(Qt::NoPen);
    p.setBrush(colour_);
    p.drawEllipse(QRectF(width() / 2.0 - 9, 14, 18, 18));
    QFont f = font();
    f.setPixelSize(14);
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    p.setPen(shell_palette::onSurface(this));
    p.drawText(QRect(0, 38, width(), 22), Qt::AlignCenter, text());
  }
  void enterEvent(QEnterEvent* e) override {
    QAbstractButton::enterEvent(e);
    // The outline colour depends on underMouse(), so entering and leaving both ask for a repaint.
    update();
  }
  void leaveEvent(QEvent* e) override {
    QAbstractButton::leaveEvent(e);
    update();
  }

 private:
  QColor colour_;
};

// One face cell of the 144 x 144 diagram.
class FaceCell : public QAbstractButton {
 public:
  FaceCell(const patient_page::Face& face, const QColor& fill, bool selected, QWidget* parent)
      : QAbstractButton(parent), fill_(fill) {
    setObjectName(QString("face-%1").arg(face.code));
    setText(QString::fromUtf8(face.letter));
    setToolTip(QString::fromUtf8(face.label));
    setAccessibleName(QString::fromUtf8(face.label));
    // A click toggles the check mark before the clicked handlers run, so clicking the selected
    // face would uncheck it. The owners answer the choice by rebuilding the diagram, which creates
    // the cells again with the right one checked.
    setCheckable(true);
    setChecked(selected);
    // Cells are 48 pixels wide and high, so the 144 pixel diagram has room for three by three of
    // them; left and top are pixels inside it.
    setGeometry(face.left, face.top, 48, 48);
    setCursor(Qt::PointingHandCursor);
  }
  const QColor& fill() const { return fill_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int border = isChecked() ? 3 : 1;
    // The stroke is centred on the box edge, so half its width is added to the inset. A border of
    // 1 gives 2.5 and a border of 3 gives 3.5: the outer edge stays 2 pixels inside the cell and a
    // selected face does not grow.
    const QRectF box = QRectF(rect()).adjusted(2 + border / 2.0, 2 + border / 2.0, -2 - border / 2.0, -2 - border / 2.0);
    p.setPen(QPen(isChecked() ? shell_palette::primary(this) : kCellBorder, border));
    p.setBrush(fill_);
    p.drawRoundedRect(box, 8, 8);
    QFont f = font();
    f.setPixelSize(13);
    f.setBold(true);
    p.setFont(f);
    p.setPen(ToothFaces::letterColor(fill_));
    p.drawText(rect(), Qt::AlignCenter, text());
  }

 private:
  QColor fill_;
};

QLabel* line(const QString& text, const char* name, TextRole role = TextRole::Body) {
  auto* label = new QLabel(text);
  // Plain text keeps characters such as "<" in a clinical note from being read as markup.
  label->setTextFormat(Qt::PlainText);
  label->setObjectName(name);
  label->setWordWrap(true);
  windows_desktop_style::setTextRole(label, role);
  return label;
}

// The observations of the sheet for a face ("globale": every face).
Json forFace(const Json& observations, const QString& face) {
  if (face == "globale") return observations;
  Json out = Json::array();
  for (const Json& o : observations)
    if (qt(field(o, "surface")) == face) out.push_back(o);
  return out;
}

// The sheet of one tooth, over the bottom of the window: dragged between 40 %
// and 90 % of the window's height, opening at 65 %.
class ToothSheet : public QWidget {
 public:
  static constexpr double kOpen = 0.65, kMin = 0.40, kMax = 0.90;

  // The page must not be null here, since its state is read at once. The sheet is a child of the
  // window, not of the page, so it can outlive the page; later uses go through the guarded page_
  // pointer.
  ToothSheet(PatientPage* page, QString tooth, QWidget* window)
      : QWidget(window), page_(page), tooth_(std::move(tooth)),
        observations_(page->state()->tooth(tooth_)) {
    setObjectName("tooth-sheet");
    setAttribute(Qt::WA_DeleteOnClose);
    // The sheet covers the window but is in no layout, so it has to watch the window's resizes
    // itself. Qt drops the filter when the sheet is destroyed.
    window->installEventFilter(this);
    panel_ = new QFrame(this);
    panel_->setObjectName("tooth-sheet-panel");
    // The selector names the panel's object, so the background and the rounded corners are not
    // inherited by the labels and buttons inside it.
    panel_->setStyleSheet(QString("QFrame#tooth-sheet-panel{background:%1;border-top-left-radius:16px;"
                                  "border-top-right-radius:16px;}")
                              .arg(shell_palette::css(shell_palette::surface(this))));
    auto* column = new QVBoxLayout(panel_);
    column->setContentsMargins(20, 6, 20, 16);
    column->setSpacing(8);
    handle_ = new QWidget;
    handle_->setObjectName("tooth-sheet-handle");
    handle_->setFixedHeight(18);
    handle_->setCursor(Qt::SizeVerCursor);
    // The handle is a plain widget without mouse handling of its own; its presses, moves and
    // releases are treated in eventFilter().
    handle_->installEventFilter(this);
    auto* gripRow = new QHBoxLayout(handle_);
    gripRow->setContentsMargins(0, 6, 0, 6);
    auto* grip = new QFrame;
    grip->setFixedSize(40, 5);
    grip->setStyleSheet(QString("background:%1;border-radius:2px;").arg(shell_palette::css(shell_palette::outline(this))));
    gripRow->addWidget(grip, 0, Qt::AlignHCenter);
    column->addWidget(handle_);
    auto* head = new QHBoxLayout;
    auto* title = new QLabel("Dent " + tooth_);
    title->setObjectName("tooth-sheet-title");
    title->setStyleSheet("font-size: 18px; font-weight: 700;");
    head->addWidget(title, 1);
    auto* close = new QPushButton("Fermer");
    close->setObjectName("tooth-sheet-close");
    windows_desktop_style::setButtonKind(close, ButtonKind::Text);
    // With WA_DeleteOnClose set above, closing also deletes the sheet.
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    head->addWidget(close);
    column->addLayout(head);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    body_ = new QWidget;
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    bodyLayout_->setSpacing(8);
    scroll->setWidget(body_);
    column->addWidget(scroll, 1);
    build();
    // The geometry is set before show(), so the sheet first appears in its final place. A child
    // added to a window that is already visible stays hidden until it is shown explicitly.
    place();
    raise();
    show();
  }

  double fraction() const { return fraction_; }
  const QString& face() const { return face_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 90));
  }
  void mousePressEvent(QMouseEvent* event) override {
    // Presses that the panel's children leave unhandled travel up to the sheet as well, so the
    // position decides: inside the panel they do nothing, on the dimmed area around it they close
    // the sheet.
    if (!panel_->geometry().contains(event->position().toPoint())) close();
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The resize is observed, not consumed: the call falls through to the base class and the
    // window still handles it.
    if (watched == parent() && event->type() == QEvent::Resize) place();
    if (watched == handle_) {
      if (event->type() == QEvent::MouseButtonPress) {
        dragging_ = true;
        return true;
      }
      if (event->type() == QEvent::MouseButtonRelease) {
        dragging_ = false;
        return true;
      }
      // Qt keeps sending moves to the widget that was pressed while the button is down, so the
      // drag goes on when the pointer leaves the 18 pixel handle.
      if (event->type() == QEvent::MouseMove && dragging_) {
        const auto* move = static_cast<QMouseEvent*>(event);
        const QPoint at = mapFromGlobal(move->globalPosition().toPoint());
        // The share is measured from the bottom, because the panel is anchored there. In a sheet
        // 800 pixels high, a pointer at y 200 gives 1 - 200/800 = 0.75; at y 40 the result 0.95 is
        // then limited to 0.90. The max() avoids a division by zero.
        setFraction(1.0 - static_cast<double>(at.y()) / std::max(1, height()));
        return true;
      }
    }
    return QWidget::eventFilter(watched, event);
  }
  void setFraction(double f) {
    fraction_ = std::clamp(f, kMin, kMax);
    place();
  }

 private:
  // Fits the sheet to the whole window and the panel to its bottom centre. A 1000 x 800 window at
  // 0.65 gives a panel 760 wide and 520 high, at left 120 and top 280; a window narrower than 760
  // is filled from side to side.
  void place() {
    auto* window = parentWidget();
    setGeometry(window->rect());
    const int h = static_cast<int>(std::round(window->height() * fraction_));
    const int w = std::min(window->width(), 760);
    panel_->setGeometry((window->width() - w) / 2, window->height() - h, w, h);
  }

  void choose(const QString& face) {
    face_ = face;
    build();
  }

  // Rebuilds everything under the title from face_ and observations_. It is called once by the
  // constructor, then from choose(), that is from inside the click of a face cell that this very
  // call removes. clearLayout() defers the deletion, so the cell survives until its handler has
  // returned.
  void build() {
    clients_widgets::clearLayout(bodyLayout_);
    QPointer<ToothSheet> self(this);
    bodyLayout_->addWidget(new ToothFaces(face_, observations_, [self](QString f) {
      if (self) self->choose(f);
    }), 0, Qt::AlignHCenter);
    const bool whole = face_ == "globale";
    auto* heading = new QLabel(whole ? QString("Historique de la dent")
                                     : "Historique · " + patient_page::faceLabel(face_.toStdString()));
    heading->setObjectName("tooth-sheet-heading");
    heading->setStyleSheet("font-weight: 700;");
    bodyLayout_->addWidget(heading);
    const Json shown = forFace(observations_, face_);
    // The message depends on the filtered list: a tooth with observations still shows it for a
    // face that has none.
    if (shown.empty()) bodyLayout_->addWidget(line("Aucune observation enregistrée", "tooth-sheet-empty", TextRole::Muted));
    for (const Json& o : shown) {
      auto* entry = new QWidget;
      entry->setObjectName("tooth-observation");
      auto* col = new QVBoxLayout(entry);
      col->setContentsMargins(0, 4, 0, 4);
      col->setSpacing(2);
      auto* title = new QLabel(qt(field(o, "diagnostic_libelle")) + " · " +
                               patient_page::statusLabel(field(o, "statut")));
      title->setTextFormat(Qt::PlainText);
      title->setObjectName("tooth-observation-title");
      title->setStyleSheet("font-weight: 600;");
      col->addWidget(title);
      col->addWidget(line(patient_page::faceLabel(field(o, "surface")) + "\n" + qt(field(o, "date_evenement")) + "\n" +
                              qt(field(o, "note")),
                          "tooth-observation-detail", TextRole::BodySmall));
      bodyLayout_->addWidget(entry);
    }
    // The button is left out when the page is gone or the record may not be edited; the history
    // stays readable.
    if (page_ && page_->state()->editable()) {
      auto* add = new QPushButton("Ajouter une observation");
      add->setObjectName("tooth-sheet-add");
      add->setIcon(clients_widgets::icon(clients_widgets::Glyph::Add, Qt::white));
      windows_desktop_style::setButtonKind(add, ButtonKind::Filled);
      connect(add, &QPushButton::clicked, this, [self]() {
        if (!self) return;
        // Page, tooth and face are copied before close(), which schedules the deletion of the
        // sheet holding them. The sheet is closed first so that it does not lie over the editor.
        QPointer<PatientPage> page = self->page_;
        const QString tooth = self->tooth_, face = self->face_;
        self->close();
        if (page) page->addObservation(tooth, face);
      });
      bodyLayout_->addWidget(add, 0, Qt::AlignLeft);
    }
    bodyLayout_->addStretch(1);
  }

  QPointer<PatientPage> page_;
  QString tooth_;
  // Read once, in the constructor, with tooth_ as the key. Members are initialised in declaration
  // order, so this one must stay below tooth_. An open sheet does not pick up later changes.
  Json observations_;
  QString face_ = QStringLiteral("globale");
  double fraction_ = kOpen;
  // True between a press on the handle and its release; moves outside that span are left to the
  // base class.
  bool dragging_ = false;
  QFrame* panel_ = nullptr;
  QWidget* handle_ = nullptr;
  QWidget* body_ = nullptr;
  QVBoxLayout* bodyLayout_ = nullptr;
};

}  // namespace

// ----- Face diagram ---------------------------------------------------------

ToothFaces::ToothFaces(QString selected, Json observations, std::function<void(QString)> choose, QWidget* parent)
    : QWidget(parent), selected_(std::move(selected)), observations_(std::move(observations)) {
  // The diagram is fixed once built. A click does not change selected_; it reports the code to the
  // owner, which replaces the whole widget with one built for the new choice.
  setObjectName("tooth-faces");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  auto* diagram = new QWidget;
  diagram->setObjectName("tooth-faces-diagram");
  diagram->setFixedSize(144, 144);
  for (const patient_page::Face& face : patient_page::faces()) {
    // A negative left marks an entry with no cell in the diagram. It must be skipped, as it would
    // otherwise be placed outside.
    if (face.left < 0) continue;
    const QString code = QString::fromUtf8(face.code);
    auto* cell = new FaceCell(face, faceColor(code), code == selected_, diagram);
    // The code is captured by value because the loop variable is gone when the click comes.
    connect(cell, &QAbstractButton::clicked, this, [choose, code]() {
      if (choose) choose(code);
    });
  }
  column->addWidget(diagram, 0, Qt::AlignHCenter);
  auto* label = new QLabel(patient_page::faceLabel(selected_.toStdString()));
  label->setObjectName("tooth-faces-selected");
  label->setAlignment(Qt::AlignCenter);
  label->setStyleSheet("font-size: 14px; font-weight: 600;");
  column->addWidget(label);
  const bool whole = selected_ == "globale";
  auto* wholeButton = new QPushButton(whole ? "✓ Dent entière" : "Dent entière");
  wholeButton->setObjectName("tooth-faces-whole");
  windows_desktop_style::setButtonKind(wholeButton, ButtonKind::Text);
  connect(wholeButton, &QPushButton::clicked, this, [choose]() {
    if (choose) choose("globale");
  });
  column->addWidget(wholeButton, 0, Qt::AlignHCenter);
  auto* caption = new QLabel("Schéma des faces · gris : non renseigné");
  caption->setObjectName("tooth-faces-caption");
  caption->setAlignment(Qt::AlignCenter);
  windows_desktop_style::setTextRole(caption, TextRole::Muted);
  column->addWidget(caption);
}

QColor ToothFaces::faceColor(const QString& code) const { return faceColor(observations_, code); }

QColor ToothFaces::faceColor(const Json& observations, const QString& code) {
  // The latest observation of exactly this face decides its colour. Those recorded for another
  // face, or for "globale", do not count here.
  std::vector<Json> kept;
  for (const Json& o : observations)
    if (qt(field(o, "surface")) == code) kept.push_back(o);
  if (kept.empty()) return kNoFace;
  // Ids are compared as numbers: as text, "9" would rank above "10". A missing or unreadable id
  // counts as 0 and so ranks behind positive ones of the same date.
  auto id = [](const Json& o) {
    bool ok = false;
    const qlonglong value = qt(field(o, "id")).trimmed().toLongLong(&ok);
    return ok ? value : 0;
  };
  std::stable_sort(kept.begin(), kept.end(), [&id](const Json& a, const Json& b) {
    // Newest first. The dates are compared as text, which follows time for year-first forms such
    // as 2024-03-02. Equal dates fall back to the higher id, and the stable sort keeps the
    // received order when both are equal.
    const std::string da = field(a, "date_evenement"), db = field(b, "date_evenement");
    if (da != db) return da > db;
    return id(a) > id(b);
  });
  // The colour text without its "#", with "ff" in front.
  QString text = qt(field(kept.front(), "couleur"));
  const int hash = text.indexOf(QLatin1Char('#'));
  // A colour without "#" is not interpreted, even if the rest looks like hex digits.
  if (hash < 0) return kNoFace;
  text.remove(hash, 1);
  return patient_page::readColour(Json("#" + text.toStdString()), kNoFace);
}

// Picks a dark or a white letter from the fill's relative luminance, computed from linearised sRGB
// channels.
QColor ToothFaces::letterColor(const QColor& fill) {
  auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  const double luminance =
      0.2126 * channel(fill.redF()) + 0.7152 * channel(fill.greenF()) + 0.0722 * channel(fill.blueF());
  // The square passes 0.15 when the luminance is above about 0.337. White gives 1.05 squared,
  // about 1.10, and a dark letter; pure red has luminance 0.2126, giving about 0.07 and a white
  // letter.
  const double contrast = (luminance + 0.05) * (luminance + 0.05);
  return contrast > 0.15 ? QColor(0, 0, 0, 222) : QColor(Qt::white);
}

// ----- Observation editor ---------------------------------------------------

ToothEditor::ToothEditor(QString tooth, bool child, Json diagnoses, QString face, Json observations, QWidget* parent)
    : PatientResultPage(parent), tooth_(std::move(tooth)), child_(child),
      diagnoses_(diagnoses.is_object() ? std::move(diagnoses) : Json::object()), face_(std::move(face)),
      observations_(std::move(observations)) {
  setObjectName("tooth-editor");
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  // Going back finishes with no value, which addObservation() takes as nothing to save.
  root->addWidget(clients_widgets::pageBar("Observation · dent " + tooth_, [this]() { finish(std::nullopt); }));
  auto [scroll, column] = clients_widgets::scrollColumn("tooth-editor-body", 16, 8, 760);
  root->addWidget(scroll, 1);

  column->addWidget(new QLabel("Diagnostic"));
  diagnosis_ = new QComboBox;
  diagnosis_->setObjectName("tooth-editor-diagnosis");
  // The object's key becomes the item's data and is what gets stored; the first element of its
  // array is the visible label. An entry that is not an array, or is empty, is still listed, with
  // a null label.
  for (auto it = diagnoses_.begin(); it != diagnoses_.end(); ++it) {
    const Json label = it.value().is_array() && !it.value().empty() ? it.value()[0] : Json();
    diagnosis_->addItem(qt(label), QString::fromStdString(it.key()));
  }
  diagnosis_->setPlaceholderText("Choisir");
  // A combo box selects its first item as soon as one is added, so the selection is cleared after
  // the loop. Without this a diagnosis nobody chose could be saved.
  diagnosis_->setCurrentIndex(-1);
  column->addWidget(diagnosis_);
  facesHolder_ = new QWidget;
  auto* facesLayout = new QVBoxLayout(facesHolder_);
  facesLayout->setContentsMargins(0, 8, 0, 8);
  column->addWidget(facesHolder_);
  // Needs facesHolder_ and its layout, both created just above.
  buildFaces();
  column->addWidget(new QLabel("État"));
  status_ = new QComboBox;
  status_->setObjectName("tooth-editor-status");
  for (const auto& s : patient_page::statuses()) status_->addItem(QString::fromUtf8(s.label), QString::fromUtf8(s.key));
  status_->setCurrentIndex(0);
  column->addWidget(status_);
  column->addWidget(new QLabel("Note clinique"));
  note_ = new QPlainTextEdit;
  note_->setObjectName("tooth-editor-note");
  const int lineHeight = note_->fontMetrics().lineSpacing();
  // Height for three to eight lines plus 16 pixels: with a line spacing of 18 that is 70 to 160.
  note_->setMinimumHeight(3 * lineHeight + 16);
  note_->setMaximumHeight(8 * lineHeight + 16);
  column->addWidget(note_);
  save_ = new QPushButton("Enregistrer l’observation");
  save_->setObjectName("tooth-editor-save");
  windows_desktop_style::setButtonKind(save_, ButtonKind::Filled);
  // The selection was cleared before the signal below is connected, so the initial state has to be
  // set by hand.
  save_->setEnabled(false);
  connect(diagnosis_, &QComboBox::currentIndexChanged, this, [this]() { save_->setEnabled(canSave()); });
  connect(save_, &QPushButton::clicked, this, [this]() {
    if (canSave()) finish(observation());
  });
  column->addWidget(save_, 0, Qt::AlignLeft);
  column->addStretch(1);
}

// Replaces the diagram alone, so the diagnosis, status and note already entered survive a change
// of face. Like the sheet's build(), it runs from a click inside the widget it removes and relies
// on the deferred deletion in clearLayout().
void ToothEditor::buildFaces() {
  QLayout* layout = facesHolder_->layout();
  clients_widgets::clearLayout(layout);
  QPointer<ToothEditor> self(this);
  layout->addWidget(new ToothFaces(face_, observations_, [self](QString f) {
    if (!self) return;
    self->face_ = f;
    self->buildFaces();
  }));
}

// The index is -1 while nothing is chosen, which is also the case when the diagnosis list is
// empty.
bool ToothEditor::canSave() const { return diagnosis_->currentIndex() >= 0; }

// Reads the form into the event that gets saved. Status and diagnosis are sent as their stored
// keys, not as the visible labels, and the note loses its outer white space. A note is not
// required: it may be an empty string.
Json ToothEditor::observation() const {
  Json o = Json::object();
  o["dent_numero"] = tooth_.toStdString();
  o["dentition"] = child_ ? "temporaire" : "adulte";
  o["surface"] = face_.toStdString();
  o["statut"] = status_->currentData().toString().toStdString();
  o["diagnostic_code"] = diagnosis_->currentData().toString().toStdString();
  o["note"] = note_->toPlainText().trimmed().toStdString();
  return o;
}

// ----- The tab and its sheet ------------------------------------------------

QWidget* PatientPage::teethTab() {
  const Json data = state_->data();
  auto [scroll, column] = clients_widgets::scrollColumn("patient-teeth", 0, 8);
  auto* choice = new QHBoxLayout;
  choice->setSpacing(0);
  for (const bool child : {false, true}) {
    auto* button = new QPushButton(child ? "Enfant" : "Adulte");
    button->setObjectName(child ? "teeth-child" : "teeth-adult");
    windows_desktop_style::setButtonKind(button, ButtonKind::Chip);
    button->setChecked(state_->child() == child);
    connect(button, &QPushButton::clicked, this, [this, child]() {
      if (state_->child() == child) {
        rebuild();
        return;
      }
      state_->setChild(child);
      // The index is read before the rebuild and restored after it, so changing the dentition
      // leaves the user on this tab.
      const int tab = tabs_->currentIndex();
      rebuild();
      tabs_->setCurrentIndex(tab);
    });
    choice->addWidget(button);
  }
  choice->addStretch(1);
  column->addLayout(choice);
  column->addWidget(line("Touchez une dent pour son historique. Gris : non renseigné.", "teeth-hint", TextRole::Muted));
  // The key must hold a JSON true; when it is absent the default false hides the note.
  if (data.value("legacy_chart", Json(false)) == Json(true))
    column->addWidget(line("Un ancien schéma existe sur le web. Il reste conservé ; seules les observations du nouvel "
                           "odontogramme sont affichées ici.",
                           "teeth-legacy", TextRole::Muted));
  for (const patient_page::Quadrant& quadrant : patient_page::toothQuadrants(state_->child())) {
    auto* title = new QLabel(quadrant.title);
    title->setObjectName("teeth-quadrant");
    title->setStyleSheet("font-weight: 600;");
    column->addWidget(title);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    for (int tooth : quadrant.teeth) {
      const QString number = QString::number(tooth);
      // The colour is read while the tab is built, so a button shows a new observation only after
      // the tab is built again.
      auto* button = new ToothButton(number, state_->color(number));
      connect(button, &QAbstractButton::clicked, this, [this, number]() { openTooth(number); });
      row->addWidget(button);
    }
    row->addStretch(1);
    column->addLayout(row);
  }
  const Json diagnoses = patient_text::object(data, "diagnoses");
  if (!diagnoses.empty()) {
    QList<QWidget*> chips;
    for (auto it = diagnoses.begin(); it != diagnoses.end(); ++it) {
      // An entry is an array with the label first and the colour second. A missing part becomes
      // null, and the dot then gets the grey given as fallback.
      const Json& entry = it.value();
      const Json label = entry.is_array() && !entry.empty() ? entry[0] : Json();
      const Json colour = entry.is_array() && entry.size() > 1 ? entry[1] : Json();
      const QColor dot = patient_page::readColour(colour, QColor(0x99, 0x99, 0x99));
      // This label is rich text for the coloured dot, so the diagnosis name has to be escaped
      // before it is inserted.
      auto* chip = new QLabel(QString("<span style='color:%1;font-size:16px'>●</span> %2")
                                  .arg(dot.name(QColor::HexArgb), qt(label).toHtmlEscaped()));
      chip->setObjectName("teeth-legend-chip");
      chip->setStyleSheet(QString("QLabel{border:1px solid %1;border-radius:12px;padding:2px 10px;}")
                              .arg(shell_palette::css(shell_palette::outline(this))));
      chips << chip;
    }
    QWidget* legend = patient_page::chipRows(chips, 8, "teeth-legend");
    legend->setContentsMargins(0, 8, 0, 0);
    column->addWidget(legend);
  }
  column->addStretch(1);
  return scroll;
}

void PatientPage::openTooth(const QString& number) {
  QWidget* host = window();
  if (!host) return;
  // No pointer is kept: the window owns the sheet, which shows itself in its constructor and
  // deletes itself when closed.
  new ToothSheet(this, number, host);
}

// Tooth and face are taken by value because the coroutine suspends while the editor is open, and
// references to the caller's strings could be dangling by then.
QCoro::Task<void> PatientPage::addObservation(QString tooth, QString face) {
  auto guard = receiverGuard(this);
  const Json data = state_->data();
  auto* editor = new ToothEditor(tooth, state_->child(), patient_text::object(data, "diagnoses"), face,
                                 state_->tooth(tooth));
  std::optional<Json> observation = co_await patient_page::runPage(this, editor);
  // The guard comes first: the page may have been destroyed during the wait, and state_ must not
  // be touched in that case. Leaving the editor without saving also ends here, with nothing
  // changed.
  if (!guard || !observation) co_return;
  Json change = Json::object();
  // The change carries a list even for a single observation, in the form {"events":
  // [observation]}.
  change["events"] = Json::array({*observation});
  co_await state_->save(std::move(change));
}
