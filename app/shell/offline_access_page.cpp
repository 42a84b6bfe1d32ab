/*
 * Gathers what the local caches hold for one account and company, and shows it as a scrolling page
 * of explanations and cards. OfflineData::read() takes the general lock and lets readUnlocked()
 * turn each cache into a uniform entry. The page's load() shows a progress bar, waits for those
 * entries, then swaps in either the list or an error panel with a retry. place() makes each swap,
 * and a generation counter keeps a slow, outdated read from overwriting a newer one.
 */
#include "app/shell/offline_access_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/core/async_lock.h"
#include "app/core/receiver_guard.h"
#include "app/data/api_failure.h"
#include "app/data/catalog_cache.h"
#include "app/data/clients_cache.h"
#include "app/data/clinic_cache.h"
#include "app/data/general_lock.h"
#include "app/data/offline_settings.h"
#include "app/data/store_record.h"
#include "app/data/sync_overview.h"
#include "app/ui/business_widgets.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/offline_access.h"
#include "app/ui/page_navigator.h"
#include "app/ui/shell_icons.h"
#include "app/ui/shell_palette.h"
#include "app/ui/windows_desktop_style.h"
#include "app/shell/workspace_pages.h"

namespace {

using store_record::member;

const char kIntro[] =
    "Seules les données déjà téléchargées pour ce compte et cette entreprise sont disponibles. Une liste vide "
    "peut être enregistrée. Ouvrez les écrans concernés avec Internet pour les préparer.";
// The sale's offline path takes cash and the other received payments (not
// MonCash), and the proforma journal queues its saves: the two texts say so.
const char kWithout[] =
    "Rechercher les produits et contacts enregistrés ; consulter les dossiers chargés ; conserver les "
    "modifications autorisées. Vente locale uniquement si activée, avec règlement intégral en espèces ou par un "
    "autre mode de paiement reçu (hors MonCash) et validation des prix et stocks lors de la synchronisation.";
// This text and the next describe rules applied elsewhere. The 30 seconds is wording only:
// changing it here changes no delay.
const char kWith[] =
    "Connexion initiale et changement d’accès, paiement MonCash, clôture et opérations de caisse, dettes à jour, "
    "création de patient et modification du stock. Ces actions ne sont pas mises en attente hors ligne. Les "
    "proformas enregistrées hors ligne sont mises en attente et envoyées à la synchronisation.";
const char kResumed[] =
    "Les opérations en attente sont reprises pendant que l’application est ouverte et l’entreprise "
    "sélectionnée, environ toutes les 30 secondes. Les conflits demandent votre intervention. Gardez les "
    "données de l’application tant que des opérations restent à synchroniser.";

// The date is dropped when the data is not available, so an entry never carries a date for
// something the page calls not downloaded.
Json entry(std::string title, bool available, Json date, std::string detail) {
  Json out = Json::object();
  out["title"] = std::move(title);
  out["available"] = available;
  out["date"] = available ? std::move(date) : Json();
  out["detail"] = std::move(detail);
  return out;
}

// Anything but an array counts as 0, so a damaged or absent list shows "0" instead of the key
// count of an object.
std::size_t sizeOf(const Json& list) { return list.is_array() ? list.size() : 0; }

// The caller must already hold the general lock. The order of the pushes is the order of the
// cards: catalogue, contacts, settings sections, then patient records for a clinic.
QCoro::Task<Json> readUnlocked(BusinessApi api) {
  Json entries = Json::array();
  if (api.identity().empty()) co_return entries;
  // A null pointer means no saved catalogue. A saved one with an empty product list still counts
  // as available and reads "0 produits".
  const std::shared_ptr<const Json> catalogue = co_await CatalogCache::readShared(api);
  entries.push_back(entry("Produits et stock", catalogue != nullptr,
                          catalogue ? member(*catalogue, "saved_at") : Json(),
                          std::to_string(catalogue ? sizeOf(member(*catalogue, "products")) : 0) +
                              " produits · recherche locale. Les stocks et prix peuvent avoir changé en ligne."));
  const std::optional<Json> clients = co_await ClientsCache(api).read();
  entries.push_back(entry("Clients et contacts", clients.has_value(), clients ? member(*clients, "saved_at") : Json(),
                          std::to_string(clients ? sizeOf(member(*clients, "clients")) : 0) +
                              " contacts · recherche par nom ou téléphone. Dettes et soldes à vérifier en ligne."));
  // Each section gets its card even when nothing is stored for it; the presence of "snapshot"
  // alone decides whether it is available.
  for (const auto& [section, label] : sync_overview::sections()) {
    const Json record = co_await OfflineSettings::read(api, section);
    entries.push_back(entry("Paramètres · " + label, record.contains("snapshot"), member(record, "saved_at"),
                            "Modifications ordinaires conservées localement. Identifiants, secrets et droits "
                            "nécessitent Internet."));
  }
  if (api.company().type != BusinessType::Clinic) co_return entries;
  // Candidate patients come from two places: the records registered in the clinic cache, then the
  // cached contacts. The second group is skipped when no contacts were saved.
  std::vector<std::int64_t> ids = co_await ClinicCache::registered(api);
  if (clients) {
    for (const Json& client : member(*clients, "clients")) {
      bool ok = false;
      // The id goes through text, and ok rejects what is not a whole number, which would otherwise
      // become patient 0.
      const qint64 id = QString::fromStdString(catalog_cache::textOf(member(client, "id"))).toLongLong(&ok);
      if (ok) ids.push_back(id);
    }
  }
  // Keeps the first occurrence of each id in order: registered 7, 3 and contacts 3, 9 are read as
  // 7, 3, 9. The search is linear, so its cost grows with the square of the number of ids.
  std::vector<std::int64_t> seen;
  for (std::int64_t id : ids) {
    if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
    seen.push_back(id);
    const Json record = co_await ClinicCache(api, id).read();
    // Unlike the cards above, a patient without a snapshot is left out; otherwise every contact
    // never opened as a patient would add a "Non téléchargé" card.
    if (!record.contains("snapshot")) continue;
    entries.push_back(entry("Dossier patient #" + std::to_string(id), true, member(record, "saved_at"),
                            "Dossier déjà consulté. Brouillon local possible ; création de patient en ligne."));
  }
  co_return entries;
}

// Plain text format shows company names and stored values literally, even when they contain
// markup.
QLabel* text(const QString& value, QWidget* parent, windows_desktop_style::TextRole role) {
  auto* label = new QLabel(value, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  windows_desktop_style::setTextRole(label, role);
  return label;
}

}  // namespace

namespace OfflineData {

// The guard needs its name: it lives in the coroutine until the inner read has finished, so all
// the entries are read under one hold of the lock. An unnamed temporary would release it at once.
QCoro::Task<Json> read(BusinessApi api) {
  AsyncLock::Guard held = co_await general_lock::acquire(api);
  co_return co_await readUnlocked(api);
}

}  // namespace OfflineData

// load() runs at once up to its first suspension and calls place(), so column_ and the top bar
// must exist before it.
OfflineAccessPage::OfflineAccessPage(BusinessApi api, QWidget* parent) : QWidget(parent), api_(std::move(api)) {
  setObjectName("offlineAccessPage");
  setAutoFillBackground(true);
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  column_->addWidget(business_widgets::businessBar("Données hors ligne", {page_navigator::backButton(this)}));
  load();
}

// The old content is deleted later, not now, because the call may come from a click inside it: the
// retry of the error panel runs load(), which replaces that very panel.
void OfflineAccessPage::place(QWidget* content) {
  if (content_) content_->deleteLater();
  content_ = content;
  column_->addWidget(content_, 1);
}

QCoro::Task<void> OfflineAccessPage::load() {
  auto guard = receiverGuard(this);
  // Each call takes the next number. If a second load() starts while the first waits, the counter
  // is 2 when the first resumes with 1, and the first leaves without touching the page.
  const int generation = ++generation_;
  phase_ = "loading";
  auto* waiting = new QWidget(this);
  auto* centre = new QVBoxLayout(waiting);
  auto* bar = new QProgressBar(waiting);
  bar->setObjectName("offlineAccessLoading");
  // An equal minimum and maximum of 0 turns the bar into a busy indicator without a percentage.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedWidth(160);
  centre->addStretch(1);
  centre->addWidget(bar, 0, Qt::AlignCenter);
  centre->addStretch(1);
  place(waiting);
  const BusinessApi api = api_;
  // The exception is stored so that success and failure both pass the check below before any
  // member is used; the page may have been destroyed during the wait.
  std::exception_ptr failure;
  Json entries;
  try {
    entries = co_await OfflineData::read(api);
  } catch (...) {
    failure = std::current_exception();
  }
  // A newer read replaced this one.
  if (!guard || generation != generation_) co_return;
  if (failure) {
    phase_ = "failed";
    failure_ = QString::fromStdString(store_record::failureText(failure));
    place(business_widgets::errorPanel("Lecture du stockage impossible. " + failure_, [this] { load(); }));
  } else {
    phase_ = "ready";
    // Must come before entriesView(), which builds the cards from entries_.
    entries_ = std::move(entries);
    place(entriesView());
  }
  // Emitted after a failure too, so a listener has to look at phase(). A read that was replaced
  // emits nothing.
  Q_EMIT loaded();
}

// Returns the new view without placing it in the column. While signed out entries_ is empty, and
// the page shows its explanations with no card.
QWidget* OfflineAccessPage::entriesView() {
  using windows_desktop_style::TextRole;
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName("offlineAccessList");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget(scroll);
  auto* list = new QVBoxLayout(body);
  list->setContentsMargins(16, 16, 16, 16);
  list->setSpacing(10);
  auto* name = text(QString::fromStdString(api_.company().name), body, TextRole::TitleSmall);
  name->setObjectName("offlineAccessCompany");
  list->addWidget(name);
  list->addWidget(text(kIntro, body, TextRole::Body));
  list->addWidget(text("Sans Internet", body, TextRole::TitleSmall));
  list->addWidget(text(kWithout, body, TextRole::Body));
  list->addWidget(text("Internet nécessaire", body, TextRole::TitleSmall));
  list->addWidget(text(kWith, body, TextRole::Body));
  list->addWidget(text(kResumed, body, TextRole::Body));
  auto* toSync = new QPushButton("Voir les opérations à synchroniser", body);
  toSync->setObjectName("offlineAccessOpenSync");
  windows_desktop_style::setButtonKind(toSync, windows_desktop_style::ButtonKind::Text);
  toSync->setIcon(shell_icons::icon("sync", shell_palette::primary(body), 18));
  connect(toSync, &QPushButton::clicked, this, &OfflineAccessPage::openSync);
  list->addWidget(toSync, 0, Qt::AlignLeft);
  const QColor muted = desktop_ui::desktopMuted(body);
  for (const Json& item : entries_) {
    const bool available = store_record::isTrue(item, "available");
    auto* card = new QFrame(body);
    card->setObjectName("offlineAccessEntry");
    card->setProperty("card", true);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    auto* icon = new QLabel(card);
    icon->setPixmap(desktop_ui::icon(available ? desktop_ui::Icon::OfflinePin : desktop_ui::Icon::CloudDownload,
                                     muted, 22)
                        .pixmap(22, 22));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = text(QString::fromStdString(catalog_cache::textOf(member(item, "title"))), card, TextRole::TitleSmall);
    title->setObjectName("offlineAccessEntryTitle");
    texts->addWidget(title);
    // The state goes on the first line and the detail below it. Without a saved catalogue the card
    // reads "Non téléchargé", then "0 produits" and the rest of the detail.
    const QString state = available ? "Disponible · " + offline_access::localDataDate(member(item, "date"))
                                    : QStringLiteral("Non téléchargé");
    auto* detail = text(state + "\n" + QString::fromStdString(catalog_cache::textOf(member(item, "detail"))), card,
                        TextRole::Muted);
    detail->setObjectName("offlineAccessEntryDetail");
    texts->addWidget(detail);
    row->addLayout(texts, 1);
    list->addWidget(card);
  }
  // Takes up the spare height, so a few cards stay at the top instead of spreading out.
  list->addStretch(1);
  scroll->setWidget(body);
  return scroll;
}

// The synchronisation page comes from the registry and gets the same api_, hence the same account
// and company as this list.
void OfflineAccessPage::openSync() { page_navigator::openAndWait(this, workspace_pages::registry().sync(api_)); }
