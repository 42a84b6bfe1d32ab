/*
 * Shows one patient record in three tabs and lets the user edit it or drop its local draft.
 * PatientPage keeps no record of its own: it reads PatientPageState, whose changed signal updates
 * the surrounding widgets through refresh() and whose recordChanged signal replaces the tab pages
 * through rebuild(). Editing runs as a coroutine: runPage() shows a PatientResultPage, waits until
 * it is gone and returns what the page handed to finish(), and that change then goes to the state
 * to be saved. Since the page can be destroyed during such a wait, the coroutines test a guard
 * before they touch it again.
 */
#include "app/clients/patient_page.h"

#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/clients/clients_widgets.h"
#include "app/clients/patient_history.h"
#include "app/clients/patient_text.h"
#include "app/core/receiver_guard.h"
#include "app/ui/business_widgets.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/offline_notice.h"
#include "app/ui/page_navigator.h"
#include "app/ui/shell_palette.h"
#include "app/ui/windows_desktop_style.h"

using patient_text::field;
using patient_text::qt;
using windows_desktop_style::ButtonKind;
using windows_desktop_style::TextRole;

// ----- Full pages with a result ---------------------------------------------

void PatientResultPage::finish(std::optional<Json> result) {
  // Stored before the signal is emitted, because the slots in runPage() read result() while it
  // runs. An empty result means the user left without a change. The page does not close itself;
  // the listener does that.
  result_ = std::move(result);
  emit finished();
}

namespace patient_page {

// Lays the chips out in rows of perRow, packed to the left; perRow must not be zero, as it
// divides. Ten chips with perRow 8 start rows at i = 0 and i = 8, giving rows of 8 and 2. An empty
// list gives an empty box that still carries the name. The box becomes the parent of the chips.
QWidget* chipRows(const QList<QWidget*>& chips, int perRow, const char* name) {
  auto* box = new QWidget;
  box->setObjectName(name);
  auto* rows = new QVBoxLayout(box);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(6);
  QHBoxLayout* row = nullptr;
  for (int i = 0; i < chips.size(); ++i) {
    if (i % perRow == 0) {
      // Closes the row before it with a stretch; the last row gets its own after the loop.
      if (row) row->addStretch(1);
      row = new QHBoxLayout;
      row->setSpacing(6);
      rows->addLayout(row);
    }
    row->addWidget(chips[i]);
  }
  if (row) row->addStretch(1);
  return box;
}

// Shows the page, suspends until it is closed and returns its result. A page that goes away
// without finish() leaves the result empty, the same as a cancel.
QCoro::Task<std::optional<Json>> runPage(QWidget* context, PatientResultPage* page) {
  // Shared between this coroutine and the signal handler, so the value outlives the page it was
  // read from.
  auto result = std::make_shared<std::optional<Json>>();
  QPointer<PatientResultPage> guard(page);
  PageNavigator* navigator = context ? PageNavigator::of(context) : nullptr;
  if (navigator) {
    QPointer<PageNavigator> nav(navigator);
    // The result is copied before the page is removed, since the removal may destroy it. The
    // connection is made before the page is pushed, so an early finish() is not missed.
    QObject::connect(page, &PatientResultPage::finished, page, [result, guard, nav]() {
      *result = guard->result();
      if (nav) nav->remove(guard);
    });
    co_await navigator->pushAndWait(page);
    co_return *result;
  }
  // No navigator around (a record opened in a dialog): the page gets a dialog of its own.
  QPointer<QDialog> dialog = clients_widgets::hostDialog(context, page, "patient-page-dialog", 900, 700);
  // Accepting the dialog leads to its finished signal, which deletes it and so ends the wait
  // below. Closing it by other means takes the same way, but without a result.
  QObject::connect(page, &PatientResultPage::finished, dialog, [result, guard, dialog]() {
    *result = guard->result();
    if (dialog) dialog->accept();
  });
  // Closing a QDialog only hides it by default, while the wait below ends on destruction. Without
  // this line the coroutine could stay suspended.
  QObject::connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
  dialog->open();
  co_await DestroyedAwaiter(dialog);
  co_return *result;
}

}  // namespace patient_page

namespace {

// Looks in the "patient" part first and in "medical" only when the key is absent there. A key that
// is present in "patient" wins even if its value is blank.
QString valueText(const Json& data, const char* key) {
  const Json patient = patient_text::object(data, "patient");
  if (patient.contains(key)) return qt(field(patient, key));
  return qt(field(patient_text::object(data, "medical"), key));
}

QLabel* muted(const QString& text, const char* name) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setObjectName(name);
  label->setWordWrap(true);
  windows_desktop_style::setTextRole(label, TextRole::Muted);
  return label;
}

}  // namespace

// ----- Record editor --------------------------------------------------------

PatientEditor::PatientEditor(Json data, QWidget* parent) : PatientResultPage(parent) {
  // The widgets are filled once from the data passed in and are read back by change(); nothing is
  // saved from here. Both the back button and the save button end in finish(), the first with an
  // empty result.
  setObjectName("patient-editor");
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  root->addWidget(clients_widgets::pageBar("Modifier le dossier", [this]() { finish(std::nullopt); }));
  auto [scroll, column] = clients_widgets::scrollColumn("patient-editor-body", 16, 10, 760);
  root->addWidget(scroll, 1);

  auto* form = new QFormLayout;
  form->setLabelAlignment(Qt::AlignLeft);
  for (const auto& f : patient_page::identityFields()) {
    auto* edit = new QLineEdit(valueText(data, f.key));
    edit->setObjectName(QString("patient-edit-%1").arg(f.key));
    form->addRow(QString::fromUtf8(f.label), edit);
    identity_.emplace_back(f.key, edit);
  }
  sex_ = new QComboBox;
  sex_->setObjectName("patient-edit-sexe");
  sex_->addItem("Non renseigné", "0");
  sex_->addItem("Masculin", "1");
  sex_->addItem("Féminin", "2");
  const Json patient = patient_text::object(data, "patient");
  // A missing or null value counts as "0", the entry "Non renseigné".
  storedSex_ = patient.contains("sexe") && !patient["sexe"].is_null() ? qt(field(patient, "sexe")) : QString("0");
  // A value that is not in the list shows the first entry, yet storedSex_ keeps the original and
  // change() sends that one. With a stored "9" the box reads "Non renseigné" and "9" goes back.
  const int index = sex_->findData(storedSex_);
  sex_->setCurrentIndex(index < 0 ? 0 : index);
  // A stored value outside the three goes back unchanged unless the user picks one.
  connect(sex_, &QComboBox::activated, this, [this]() { storedSex_ = sex_->currentData().toString(); });
  form->addRow("Sexe", sex_);
  column->addLayout(form);

  auto* toggle = new QToolButton;
  toggle->setObjectName("patient-edit-history-toggle");
  toggle->setText("Antécédents");
  toggle->setCheckable(true);
  toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toggle->setArrowType(Qt::RightArrow);
  column->addWidget(toggle);
  auto* flagsBox = new QWidget;
  flagsBox->setObjectName("patient-edit-history");
  auto* grid = new QGridLayout(flagsBox);
  grid->setContentsMargins(8, 0, 0, 0);
  const Json medical = patient_text::object(data, "medical");
  int n = 0;
  for (const auto& f : patient_page::historyFlags()) {
    auto* box = new QCheckBox(QString::fromUtf8(f.label));
    box->setObjectName(QString("patient-edit-%1").arg(f.key));
    box->setChecked(patient_page::declared(medical.value(f.key, Json())));
    // Three boxes to a row: n = 4 lands in row 1, column 1, both counted from 0.
    grid->addWidget(box, n / 3, n % 3);
    flags_.emplace_back(f.key, box);
    ++n;
  }
  // Folded at first. The hidden boxes still count, because change() reads their checked state
  // whether they are visible or not.
  flagsBox->setVisible(false);
  connect(toggle, &QToolButton::toggled, this, [toggle, flagsBox](bool open) {
    flagsBox->setVisible(open);
    toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
  });
  column->addWidget(flagsBox);

  for (const auto& f : patient_page::clinicalNotes()) {
    auto* label = new QLabel(QString::fromUtf8(f.label));
    column->addWidget(label);
    auto* edit = new QPlainTextEdit(valueText(data, f.key));
    edit->setObjectName(QString("patient-edit-%1").arg(f.key));
    const int line = edit->fontMetrics().lineSpacing();
    // One to five lines high, with 16 pixels added for the frame and margins. At a line spacing of
    // 18 that is 34 to 106 pixels; longer text scrolls.
    edit->setMinimumHeight(line + 16);
    edit->setMaximumHeight(5 * line + 16);
    column->addWidget(edit);
    notes_.emplace_back(f.key, edit);
  }
  auto* save = new QPushButton("Enregistrer");
  save->setObjectName("patient-edit-save");
  windows_desktop_style::setButtonKind(save, ButtonKind::Filled);
  connect(save, &QPushButton::clicked, this, [this]() { finish(change()); });
  column->addWidget(save, 0, Qt::AlignLeft);
  column->addStretch(1);
}

// Returns the whole form, not just the fields that differ, split into "patient" and "medical".
// Texts are trimmed, so a field of spaces is sent as an empty text, which is how a value gets
// cleared.
Json PatientEditor::change() const {
  Json patient = Json::object();
  for (const auto& [key, edit] : identity_) patient[key] = edit->text().trimmed().toStdString();
  patient["sexe"] = storedSex_.trimmed().toStdString();
  Json medical = Json::object();
  for (const auto& [key, edit] : notes_) medical[key] = edit->toPlainText().trimmed().toStdString();
  // An unticked box is sent as 0 instead of being left out, so a flag can be withdrawn.
  for (const auto& [key, box] : flags_) medical[key] = box->isChecked() ? 1 : 0;
  Json change = Json::object();
  change["patient"] = std::move(patient);
  change["medical"] = std::move(medical);
  return change;
}

// ----- The record page ------------------------------------------------------

PatientPage::PatientPage(BusinessApi api, std::int64_t patientId, QWidget* parent)
    : QWidget(parent), state_(new PatientPageState(std::move(api), patientId, this)) {
  // The state is a child of this page and goes away with it. The widgets are created first, then
  // the signals are connected, and only then is the state started.
  setObjectName("patient-page");
  const QColor ink = shell_palette::onSurface(this);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  sync_ = clients_widgets::iconButton("patient-sync", clients_widgets::icon(clients_widgets::Glyph::Sync, ink), "Synchroniser");
  connect(sync_, &QToolButton::clicked, this, [this]() { state_->load(); });
  edit_ = clients_widgets::iconButton("patient-edit", clients_widgets::icon(clients_widgets::Glyph::Edit, ink), "Modifier le dossier");
  connect(edit_, &QToolButton::clicked, this, [this]() { editRecord(); });
  QFrame* bar = business_widgets::businessBar("Patient", {sync_, edit_});
  // Found by object name, so it is null if the bar has no such label; refresh() allows for that.
  title_ = bar->findChild<QLabel*>("businessBarTitle");
  root->addWidget(bar);
  tabs_ = new QTabBar;
  tabs_->setObjectName("patient-tabs");
  // The order of the tabs must match the order in which rebuild() adds the pages, because the tab
  // index is used directly as the page index.
  tabs_->addTab("Dossier");
  tabs_->addTab("Dents");
  tabs_->addTab("Suivi");
  tabs_->setExpanding(false);
  tabs_->setDrawBase(false);
  tabs_->setStyleSheet(QString("QTabBar::tab { background: transparent; border: none; padding: 8px 18px; "
                               "font-weight: 600; color: %1; } "
                               "QTabBar::tab:selected { color: %2; border-bottom: 2px solid %2; }")
                           .arg(shell_palette::css(shell_palette::muted(this)), shell_palette::css(shell_palette::primary(this))));
  root->addWidget(tabs_);

  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(16, 8, 16, 8);
  column->setSpacing(6);
  root->addWidget(body, 1);
  // A fixed place in the column for the notice, which rebuild() replaces each time.
  noticeHolder_ = new QWidget;
  auto* noticeLayout = new QVBoxLayout(noticeHolder_);
  noticeLayout->setContentsMargins(0, 0, 0, 0);
  column->addWidget(noticeHolder_);
  progress_ = new QProgressBar;
  progress_->setObjectName("patient-progress");
  // An empty range turns the bar into a busy indicator without a percentage.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(3);
  column->addWidget(progress_);
  error_ = new QLabel;
  error_->setTextFormat(Qt::PlainText);
  error_->setObjectName("patient-error");
  error_->setWordWrap(true);
  column->addWidget(error_);

  draft_ = new QFrame;
  draft_->setObjectName("patient-draft");
  auto* draftColumn = new QVBoxLayout(draft_);
  draftColumn->setContentsMargins(0, 0, 0, 0);
  draftToggle_ = new QToolButton;
  draftToggle_->setObjectName("patient-draft-toggle");
  draftToggle_->setText("Brouillon local · à synchroniser");
  draftToggle_->setCheckable(true);
  draftToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  draftToggle_->setArrowType(Qt::RightArrow);
  draftColumn->addWidget(draftToggle_);
  // Sits outside the folding body, so a refusal is visible while the draft is folded.
  draftRefused_ = new QLabel;
  draftRefused_->setTextFormat(Qt::PlainText);
  draftRefused_->setObjectName("patient-draft-refused");
  draftRefused_->setWordWrap(true);
  draftRefused_->setStyleSheet("color: #C62828;");
  draftColumn->addWidget(draftRefused_);
  draftBody_ = new QWidget;
  auto* draftBodyColumn = new QVBoxLayout(draftBody_);
  draftBodyColumn->setContentsMargins(20, 0, 0, 0);
  draftText_ = new QLabel;
  draftText_->setTextFormat(Qt::PlainText);
  draftText_->setObjectName("patient-draft-text");
  draftText_->setWordWrap(true);
  draftText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  draftBodyColumn->addWidget(draftText_);
  auto* remove = new QPushButton("Retirer le brouillon");
  remove->setObjectName("patient-draft-remove");
  windows_desktop_style::setButtonKind(remove, ButtonKind::Text);
  connect(remove, &QPushButton::clicked, this, [this]() { askDiscard(); });
  draftBodyColumn->addWidget(remove, 0, Qt::AlignLeft);
  // Matches the unchecked toggle. Setting it by hand is needed because toggled fires only on a
  // change.
  draftBody_->setVisible(false);
  draftColumn->addWidget(draftBody_);
  connect(draftToggle_, &QToolButton::toggled, this, [this](bool open) {
    draftBody_->setVisible(open);
    draftToggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
  });
  column->addWidget(draft_);

  // Shares the free space with pages_; refresh() shows just one of the two.
  unloaded_ = new QLabel("Dossier non chargé");
  unloaded_->setObjectName("patient-unloaded");
  unloaded_->setAlignment(Qt::AlignCenter);
  column->addWidget(unloaded_, 1);
  pages_ = new QStackedWidget;
  pages_->setObjectName("patient-pages");
  column->addWidget(pages_, 1);
  connect(tabs_, &QTabBar::currentChanged, pages_, &QStackedWidget::setCurrentIndex);

  // Connected before start(), so no signal sent while the state starts is missed. The rebuild() in
  // between gives refresh() and the tabs something to work on before the first record arrives.
  connect(state_, &PatientPageState::changed, this, &PatientPage::refresh);
  connect(state_, &PatientPageState::recordChanged, this, &PatientPage::rebuild);
  rebuild();
  state_->start();
}

PatientPage::~PatientPage() = default;

// Updates the existing widgets in place and leaves the tab pages alone, so a change in loading or
// error state does not reset what the user is looking at.
void PatientPage::refresh() {
  const PatientPageState& s = *state_;
  const Json patient = patient_text::object(s.data(), "patient");
  const std::string last = field(patient, "nom");
  const QString title = qt(field(patient, "prenom")) + " " + (last.empty() ? QString("Patient") : qt(last));
  // The cast gives null for a plain label and for a missing one alike, hence the second test of
  // title_.
  if (auto* elided = qobject_cast<business_widgets::ElidedLabel*>(title_)) elided->setFullText(title);
  else if (title_) title_->setText(title);
  sync_->setEnabled(!s.loading());
  edit_->setVisible(s.editable());
  progress_->setVisible(s.loading());
  const QString error = s.errorLine();
  error_->setText(error);
  error_->setStyleSheet(s.offlineError() ? "color: #E65100;" : "color: #C62828;");
  error_->setVisible(!error.isEmpty());
  draft_->setVisible(s.hasDraft());
  draftText_->setText(s.draftText());
  const QString refusal = s.record() ? qt(field(*s.record(), "error")) : QString();
  draftRefused_->setText("Brouillon refusé par le service : " + refusal);
  // Needs both the refused state and a reason. The text is set in any case but stays hidden when
  // the reason is empty.
  draftRefused_->setVisible(s.draftRefused() && !refusal.isEmpty());
  // A record can exist without a usable snapshot. It then counts as not loaded, and the tabs are
  // hidden together with the pages.
  const bool shown = s.record() && s.record()->contains("snapshot") && (*s.record())["snapshot"].is_object();
  unloaded_->setVisible(!shown);
  pages_->setVisible(shown);
  tabs_->setVisible(shown);
}

// Replaces the notice and all three tab pages with new ones made from the current data, carrying
// over the selected tab and the view chosen in the history. It ends with refresh(), so callers
// need not call both.
void PatientPage::rebuild() {
  clients_widgets::clearLayout(noticeHolder_->layout());
  std::optional<Json> savedAt;
  if (state_->record() && state_->record()->contains("saved_at")) savedAt = (*state_->record())["saved_at"];
  noticeHolder_->layout()->addWidget(new OfflineNotice(state_->api(), savedAt));

  // Read before the pages are dropped below, because the new PatientHistory would otherwise start
  // again on its default view.
  if (auto* history = pages_->findChild<PatientHistory*>()) historyView_ = history->view();
  // Taken from the tab bar, as the current index of pages_ shifts while its pages are removed.
  const int tab = tabs_->currentIndex();
  while (pages_->count() > 0) {
    QWidget* page = pages_->widget(0);
    // This takes the page out of the stack but neither deletes it nor changes its parent.
    // Detaching it as well means that findChild() in a later rebuild cannot pick up an old history
    // that is still waiting for deletion.
    pages_->removeWidget(page);
    page->setParent(nullptr);  // the tab's own chip may be what asked for the rebuild
    page->deleteLater();
  }
  pages_->addWidget(dossierTab());
  pages_->addWidget(teethTab());
  auto* history = new PatientHistory(state_->data());
  if (!historyView_.isEmpty()) history->setView(historyView_);
  pages_->addWidget(history);
  pages_->setCurrentIndex(tab < 0 ? 0 : tab);
  refresh();
}

// Builds the read-only summary: identity, declared history, then clinical notes. Fields without a
// value are left out together with their label.
QWidget* PatientPage::dossierTab() {
  const Json data = state_->data();
  auto [scroll, column] = clients_widgets::scrollColumn("patient-dossier", 0, 6);
  auto entry = [column](const QString& label, const QString& value) {
    auto* title = new QLabel(label);
    title->setObjectName("dossier-label");
    windows_desktop_style::setTextRole(title, TextRole::Muted);
    column->addWidget(title);
    auto* text = new QLabel(value);
    // The value comes from the record, so markup in it has to appear as typed.
    text->setTextFormat(Qt::PlainText);
    text->setObjectName("dossier-value");
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(text);
  };
  const Json patient = patient_text::object(data, "patient");
  const Json medical = patient_text::object(data, "medical");
  for (const auto& f : patient_page::identityFields()) {
    const QString value = valueText(data, f.key);
    if (!value.isEmpty()) entry(QString::fromUtf8(f.label), value);
  }
  auto* divider = new QFrame;
  divider->setFrameShape(QFrame::HLine);
  divider->setStyleSheet(QString("color: %1;").arg(shell_palette::css(shell_palette::outline(this))));
  column->addWidget(divider);
  auto* heading = new QLabel("Antécédents déclarés");
  heading->setStyleSheet("font-weight: 700;");
  column->addWidget(heading);
  QList<QWidget*> chips;
  const QColor tint = shell_palette::primary(this);
  for (const auto& f : patient_page::historyFlags()) {
    // The same test as for the check boxes in the editor, so a chip appears here exactly when its
    // box would be ticked for the same data.
    if (!patient_page::declared(medical.value(f.key, Json()))) continue;
    auto* chip = new QLabel(QString::fromUtf8(f.label));
    chip->setObjectName("dossier-flag");
    chip->setStyleSheet(QString("QLabel{border:1px solid %1;border-radius:12px;padding:3px 10px;color:%1;}")
                            .arg(shell_palette::css(tint)));
    chips << chip;
  }
  const int declaredCount = static_cast<int>(chips.size());
  column->addWidget(patient_page::chipRows(chips, 8, "dossier-flags"));
  // With no flag the chip box is empty, and this sentence tells the reader that nothing was
  // declared in these fields.
  if (declaredCount == 0) column->addWidget(muted("Aucun antécédent renseigné dans ces champs.", "dossier-no-flag"));
  for (const auto& f : patient_page::clinicalNotes()) {
    const QString value = valueText(data, f.key);
    if (!value.isEmpty()) entry(QString::fromUtf8(f.label), value);
  }
  column->addStretch(1);
  return scroll;
}

QCoro::Task<void> PatientPage::editRecord() {
  auto guard = receiverGuard(this);
  // The editor works on the data as it is now; a rebuild of this page while it is open does not
  // touch what the user has typed.
  std::optional<Json> change = co_await patient_page::runPage(this, new PatientEditor(state_->data()));
  // The guard comes first: state_ belongs to this page and must not be used once the page is gone.
  // An empty change means the user went back, and nothing is saved.
  if (!guard || !change) co_return;
  co_await state_->save(std::move(*change));
}

// Asks before the draft is dropped, as its changes exist only locally. The draft goes only on an
// explicit "Retirer"; "Garder" leaves it alone.
QCoro::Task<void> PatientPage::askDiscard() {
  auto guard = receiverGuard(this);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 16, 20, 16);
  auto* title = new QLabel("Retirer ce brouillon ?");
  title->setStyleSheet("font-size: 16px; font-weight: 700;");
  column->addWidget(title);
  column->addWidget(new QLabel("Les modifications locales non synchronisées seront perdues."));
  auto* buttons = new QDialogButtonBox;
  QPushButton* keep = buttons->addButton("Garder", QDialogButtonBox::RejectRole);
  keep->setObjectName("patient-discard-keep");
  QPushButton* remove = buttons->addButton("Retirer", QDialogButtonBox::AcceptRole);
  remove->setObjectName("patient-discard-confirm");
  column->addWidget(buttons);
  QPointer<QDialog> dialog = clients_widgets::hostDialog(this, content, "patient-discard-dialog", 420, 140);
  dialog->setWindowTitle("Retirer ce brouillon ?");
  // The button box only emits signals of its own; these two connections pass the choice on to the
  // dialog.
  connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  // Starts as false and is set only by the accepted signal, so any other way out counts as a
  // refusal. It is shared because the handler and the coroutine both hold it.
  auto accepted = std::make_shared<bool>(false);
  connect(dialog, &QDialog::accepted, this, [accepted]() { *accepted = true; });
  dialog->open();
  co_await DestroyedAwaiter(dialog);
  // Tested before state_ is used, for the same reason as in editRecord().
  if (!guard || !*accepted) co_return;
  co_await state_->discard();
}
