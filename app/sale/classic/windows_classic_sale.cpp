/*
 * Holds the parts of the classic sale that stand apart from its workspace: search preferences kept
 * per company, the sales history, stock and cart badges, the starting client and discount, and the
 * dollar-rate dialog. loadDesktopSales passes the local journal and the service's reply to
 * mergeReceipts, and takePrintKey uses printKey to tell whether a receipt's sale was already taken
 * for printing. Preferences are optional, so a failed read or write of them is swallowed, whereas
 * a failure with the rates is shown to the user.
 */
#include "app/sale/classic/windows_classic_sale.h"

#include <cmath>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/local_store.h"
#include "app/core/store_writer.h"
#include "app/data/api_failure.h"
#include "app/data/catalog_cache.h"
#include "app/data/offline_sales.h"
#include "app/data/quantity_sum.h"
#include "app/data/store_record.h"
#include "app/ui/modal_frame.h"
#include "app/ui/business_widgets.h"
#include "app/ui/shell_palette.h"

namespace windows_classic_sale {
namespace {

std::string text(const Json& value) { return catalog_cache::textOf(value); }

bool sameId(const Json& a, const Json& b) {
  // Two numbers compare by value, so 12 and 12.0 match; in other cases the texts are compared.
  if (a.is_number() && b.is_number()) return business_api::number(a) == business_api::number(b);
  return text(a) == text(b);
}

}  // namespace

std::string searchPreferencesKey(const std::string& companyId) { return "windows.sale.search.v1:" + companyId; }

std::optional<SearchPreferences> decodePreferences(const std::string& stored) {
  // Parsing raises no exception here: damaged text gives a discarded value, and anything but an
  // object counts as nothing stored.
  Json record = Json::parse(stored, nullptr, false);
  if (record.is_discarded() || !record.is_object()) return std::nullopt;
  SearchPreferences out;
  // visible needs an explicit true, while categories stays on unless it is exactly false; an
  // unknown mode keeps the default of SearchPreferences.
  out.visible = store_record::member(record, "visible") == Json(true);
  const Json& mode = store_record::member(record, "mode");
  if (mode.is_string() && (mode == "simple" || mode == "advanced" || mode == "scanner"))
    out.mode = mode.get<std::string>();
  out.categories = store_record::member(record, "categories") != Json(false);
  return out;
}

std::string encodePreferences(const SearchPreferences& p) {
  Json record = Json::object();
  record["visible"] = p.visible;
  record["mode"] = p.mode;
  record["categories"] = p.categories;
  return record.dump();
}

QCoro::Task<std::optional<SearchPreferences>> readSearchPreferences(std::string companyId) {
  std::optional<std::string> stored;
  try {
    const std::string key = searchPreferencesKey(companyId);
    co_await store_writer::settled(key);
    stored = co_await local_store::read(key);
  } catch (...) {
    co_return std::nullopt;
  }
  if (!stored) co_return std::nullopt;
  co_return decodePreferences(*stored);
}

QCoro::Task<void> saveSearchPreferences(std::string companyId, SearchPreferences preferences) {
  try {
    // Off the UI thread: a click on a search option must not wait for the
    // encryption and the disk.
    Json record = Json::parse(encodePreferences(preferences));
    co_await store_writer::write(searchPreferencesKey(companyId), std::move(record));
  } catch (...) {
    // A preference that cannot be kept only costs the cashier a click.
  }
}

Json mergeReceipts(const Json& journal, const Json& history) {
  // The service's list is the starting point, so on a match its copy stays and the journal's is
  // dropped.
  Json result = history.is_array() ? history : Json::array();
  // The service's own receipts were never waiting, whatever they echo of
  // the request that made them.
  for (Json& listed : result) {
    if (listed.is_object()) listed.erase("offline");
  }
  if (!journal.is_array()) return result;
  // Walking backwards while inserting at the front keeps the journal's order: entries A, B, C end
  // up as A, B, C before the history. Inserted receipts are compared too, so of two entries for
  // the same sale the later one stays.
  for (auto entry = journal.rbegin(); entry != journal.rend(); ++entry) {
    Json receipt = store_record::member(*entry, "receipt");
    if (store_record::member(*entry, "status") == "synced") {
      // A sent sale's receipt is the service's reply: the receipt inside it
      // when it wraps one, as for an online checkout, and never waiting.
      const Json& inner = store_record::member(receipt, "receipt");
      if (inner.is_object()) receipt = inner;
      if (receipt.is_object()) receipt.erase("offline");
    }
    if (!receipt.is_object()) continue;
    const Json& session = store_record::member(receipt, "session");
    // A receipt without a session is left out, even when it has a request key.
    if (session.is_null()) continue;
    // The reply of a sent sale may not repeat its key: the request has it.
    Json key = store_record::member(receipt, "request_key");
    if (!key.is_string()) key = store_record::member(store_record::member(*entry, "request"), "request_key");
    if (key.is_string() && receipt.is_object()) receipt["request_key"] = key;
    bool known = false;
    for (Json& listed : result) {
      const Json& listedKey = store_record::member(listed, "request_key");
      // Request keys decide when both sides have one; otherwise the sessions do. Receipts whose
      // keys differ are separate sales even if their sessions are equal.
      const bool sameSale = key.is_string() && listedKey.is_string()
                                ? key == listedKey
                                : sameId(store_record::member(listed, "session"), session);
      if (sameSale) {
        // The service's copy keeps the key of the sale made here, so that a
        // local receipt still shown finds it and printing knows it as done.
        if (key.is_string() && listed.is_object() && !listedKey.is_string()) listed["request_key"] = key;
        known = true;
        break;
      }
    }
    if (!known) result.insert(result.begin(), receipt);
  }
  return result;
}

QCoro::Task<Json> loadDesktopSales(BusinessApi api) {
  Json local = co_await OfflineSales::read(api);
  Json history = Json::array();
  try {
    Json reply = co_await api.call("sale_history");
    const Json& sales = store_record::member(reply, "sales");
    if (sales.is_array()) history = sales;
  } catch (...) {
    // The journal alone is enough to show, so the failure goes on to the caller only when there is
    // nothing local.
    if (!local.is_array() || local.empty()) throw;
  }
  co_return mergeReceipts(local, history);
}

std::string printKey(const Json& receipt) {
  // The request key comes first, which relies on mergeReceipts having copied it onto the service's
  // receipt; without one the session identifies the sale.
  const Json& key = store_record::member(receipt, "request_key");
  return text(key.is_null() ? store_record::member(receipt, "session") : key);
}

bool takePrintKey(std::set<std::string>& printed, const Json& receipt) {
  return printed.insert(printKey(receipt)).second;
}

QString stockBadge(const Json& product) {
  // Only an explicit false means untracked; a product without the flag shows its quantity.
  if (store_record::member(product, "tracked") == Json(false)) return QStringLiteral("∞");
  return QString::fromStdString(business_api::quantity(store_record::member(product, "quantity")));
}

QString cartBadge(const std::vector<BasketLine>& lines, const Json& productId) {
  // All lines of the product count. The sum is rounded before it is shown because 0.1 + 0.2 in
  // doubles is not exactly 0.3.
  double sum = 0;
  for (const BasketLine& line : lines)
    if (sameId(store_record::member(line.product, "id"), productId)) sum += line.quantity;
  return QString::fromStdString(business_api::quantity(quantity_sum::rounded(sum)));
}

std::optional<Json> initialClient(int generation, const std::optional<Json>& presetClient,
                                  const std::optional<Json>& converted) {
  // The preset client serves generation 0 only. Later ones, or a call without a preset, look at
  // the converted record, whose client id must be a number above 0.
  if (generation == 0 && presetClient) return presetClient;
  if (converted) {
    const Json& id = store_record::member(*converted, "client_id");
    if (id.is_number() && business_api::number(id) > 0) {
      Json client = Json::object();
      client["id"] = id;
      client["prenom"] = store_record::member(*converted, "client_name");
      client["nom"] = "";
      return client;
    }
  }
  return std::nullopt;
}

double initialDiscount(const std::optional<Json>& converted, const std::vector<BasketLine>& initialLines) {
  if (!converted) return 0;
  double discount = business_api::number(store_record::member(*converted, "discount"));
  // The lines already carry their own discounts, so only the rest is returned: 500 with lines of
  // 200 and 100 leaves 200. A negative rest gives 0.
  for (const BasketLine& line : initialLines) discount -= line.discount;
  return discount > 0 ? discount : 0;
}

std::optional<std::pair<double, double>> parseRates(const QString& buy, const QString& sell) {
  auto read = [](QString typed) -> std::optional<double> {
    bool ok = false;
    const double value = typed.replace(',', '.').trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0) return std::nullopt;
    return value;
  };
  auto b = read(buy);
  auto s = read(sell);
  if (!b || !s) return std::nullopt;
  return std::make_pair(*b, *s);
}

QCoro::Task<std::optional<Json>> editDesktopRates(QWidget* parent, BusinessApi api, Json settings) {
  // The page may be destroyed while a call or the dialog is awaited, so this guarded pointer is
  // tested after each wait.
  QPointer<QWidget> page = parent;
  Json current;
  try {
    Json params = Json::object();
    params["section"] = "operation";
    current = co_await api.call("settings_get", params);
  } catch (const std::exception& failure) {
    if (page) business_widgets::businessMessage(page, failure);
    co_return std::nullopt;
  }
  if (!page) co_return std::nullopt;
  const Json values = store_record::objectOf(current, "values");
  // The revision read here goes back with the save, tying the new rates to the settings they were
  // edited from.
  const Json revision = store_record::member(current, "revision");

  modal_frame::Frame f = modal_frame::frame(page, QStringLiteral("saleRatesDialog"), QStringLiteral("Taux du dollar"), 360);
  // A click beside it does not close it: typed rates are not lost by accident.
  f.dialog->setClosesOnOutsideClick(false);
  QPointer<QDialog> dialog = f.dialog;
  auto* buy = new QLineEdit(QString::fromStdString(text(store_record::member(values, "tauxachatdollar"))));
  auto* sell = new QLineEdit(QString::fromStdString(text(store_record::member(values, "tauxventedollar"))));
  buy->setObjectName("saleRateBuy");
  sell->setObjectName("saleRateSell");
  f.body->addWidget(business_widgets::businessField(buy, QStringLiteral("Taux achat")));
  f.body->addWidget(business_widgets::businessField(sell, QStringLiteral("Taux vente")));
  auto* error = new QLabel(f.dialog);
  error->setTextFormat(Qt::PlainText);
  error->setObjectName("saleRatesError");
  error->setWordWrap(true);
  error->setStyleSheet(QStringLiteral("QLabel#saleRatesError { color: #C62828; }"));
  error->hide();
  f.body->addWidget(error);
  QPushButton* cancel = f.addButton(QStringLiteral("Annuler"));
  QPushButton* save = f.addButton(QStringLiteral("Enregistrer"), true);
  cancel->setObjectName("saleRatesCancel");
  save->setObjectName("saleRatesSave");
  QObject::connect(cancel, &QPushButton::clicked, f.dialog, &QDialog::reject);

  // Shared so that the save can fill it while this function waits on the dialog. It stays empty
  // until the save call has succeeded, which is how cancelling yields no result.
  auto saved = std::make_shared<std::optional<std::pair<double, double>>>();
  auto setSaving = [=](bool saving) {
    // These are plain pointers to widgets of the dialog, so after a wait the dialog must be
    // checked before calling this.
    for (QWidget* w : std::initializer_list<QWidget*>{buy, sell, cancel, save}) w->setEnabled(!saving);
    save->setText(saving ? QStringLiteral("Enregistrement…") : QStringLiteral("Enregistrer"));
  };
  auto showError = [error](const QString& message) {
    error->setText(message);
    error->setVisible(!message.isEmpty());
  };
  // The save runs while the dialog stays open; it may be closed meanwhile.
  auto attempt = [](QPointer<QDialog> dialog, BusinessApi api, Json revision, double b, double s,
                    std::function<void(bool)> setSaving, std::function<void(QString)> showError,
                    std::shared_ptr<std::optional<std::pair<double, double>>> saved) -> QCoro::Task<void> {
    // Everything needed after the wait comes in as a parameter, which the coroutine keeps a copy
    // of; captures would belong to the closure, which may be gone by then.
    Json params = Json::object();
    params["section"] = "operation";
    params["revision"] = revision;
    params["values"] = Json::object();
    params["values"]["tauxachatdollar"] = b;
    params["values"]["tauxventedollar"] = s;
    try {
      co_await api.call("settings_save", params);
    } catch (...) {
      if (!dialog) co_return;
      setSaving(false);
      showError(QString::fromStdString(store_record::failureText(std::current_exception())));
      co_return;
    }
    if (!dialog) co_return;
    *saved = std::make_pair(b, s);
    dialog->accept();
  };
  QObject::connect(save, &QPushButton::clicked, f.dialog, [=] {
    auto rates = parseRates(buy->text(), sell->text());
    if (!rates) {
      showError(QString::fromUtf8(kBadRates));
      return;
    }
    // Disabling the four controls keeps a second click from starting another save while this one
    // runs.
    setSaving(true);
    showError(QString());
    attempt(dialog, api, revision, rates->first, rates->second, setSaving, showError, saved);
  });
  // A click outside does not close it; Escape stays with "Annuler" unless saving.
  co_await ModalFrame::run(f.dialog);
  if (!page || !*saved) co_return std::nullopt;
  // The other settings passed in are kept. Buying at 2800 and selling at 2850 gives rate_buy 2800
  // and rate 2850: the plain rate is the selling one.
  Json updated = settings.is_object() ? settings : Json::object();
  updated["rate_buy"] = (*saved)->first;
  updated["rate"] = (*saved)->second;
  co_return updated;
}

}  // namespace windows_classic_sale
