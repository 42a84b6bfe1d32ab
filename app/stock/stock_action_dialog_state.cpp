/*
 * Keeps what the stock dialog shows and runs its calls to the service. load fills rows, more and
 * error for the two list modes, while restore, makePrimary, confirmDelete and upload each build
 * the parameters of one change and hand them to mutate. mutate sends the change under a request
 * key and, once it succeeds, loads the list again from its start. Code that touches members after
 * a wait checks its guard first, because the object may be gone by then, and open_ decides whether
 * a late answer may still alter the rows.
 */
#include "app/stock/stock_action_dialog_state.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include "app/core/receiver_guard.h"
#include "app/data/catalog_cache.h"
#include "app/data/store_record.h"

using store_record::member;

// A product that is not an object is dropped, and a null list becomes an empty array, so
// products() does not return a null pointer.
StockActionDialogState::StockActionDialogState(BusinessApi api, QString mode, std::optional<Json> product,
                                               std::shared_ptr<const Json> products, QObject* parent)
    : QObject(parent),
      api_(std::move(api)),
      mode_(std::move(mode)),
      product_(product && product->is_object() ? std::move(product) : std::nullopt),
      products_(products ? std::move(products) : std::make_shared<const Json>(Json::array())) {}

QString StockActionDialogState::title() const {
  QString t;
  if (mode_ == "trash") t = QStringLiteral("Corbeille");
  else if (mode_ == "images") t = QStringLiteral("Images du produit");
  else if (mode_ == "export") t = QStringLiteral("Exporter le stock");
  else if (mode_ == "pdf") t = QStringLiteral("Exporter en PDF");
  else if (mode_ == "print") t = QStringLiteral("Imprimer le stock");
  else t = mode_;
  if (product_) t += QStringLiteral(" · ") + QString::fromStdString(catalog_cache::textOf(member(*product_, "name")));
  return t;
}

bool StockActionDialogState::primary(const Json& image) {
  const Json& p = member(image, "primary");
  return p == Json(true) || (p.is_number() && p.get<double>() == 1);
}

std::optional<QImage> StockActionDialogState::picture(const Json& image) {
  const Json& data = member(image, "data");
  if (!data.is_string()) return std::nullopt;
  // With this option one foreign character rejects the whole text; the default would skip it and
  // decode the rest.
  auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(data.get<std::string>()),
                                                QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.isEmpty()) return std::nullopt;
  QImage picture = QImage::fromData(decoded.decoded);
  if (picture.isNull()) return std::nullopt;
  return picture;
}

Json StockActionDialogState::productId() const { return product_ ? member(*product_, "id") : Json(); }

QCoro::Task<void> StockActionDialogState::load(bool next) {
  if (!listMode()) co_return;
  loading = true;
  emit changed();
  const bool trash = mode_ == "trash";
  Json params = Json::object();
  params["product_id"] = trash ? Json() : productId();
  params["search"] = trash ? search.toStdString() : std::string();
  // The next page starts after the rows already held: with 40 rows the offset is 40.
  params["offset"] = next ? rows.size() : 0;
  auto guard = receiverGuard(this);
  const BusinessApi api = api_;
  std::exception_ptr failure;
  Json reply;
  try {
    reply = co_await api.call(trash ? "stock_trash" : "stock_images", params);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard) co_return;
  // Once the dialog is closed the answer is discarded, yet loading still falls back to false and
  // changed is emitted.
  if (open_) {
    if (failure) {
      error = QString::fromStdString(store_record::failureText(failure));
    } else {
      const Json& list = member(reply, trash ? "products" : "images");
      // An element that is not an object becomes an empty one instead of being dropped, so rows
      // grows by as many entries as the service sent and the next offset stays in step.
      Json records = Json::array();
      if (list.is_array())
        for (const Json& element : list) records.push_back(element.is_object() ? element : Json::object());
      if (!next) rows = Json::array();
      for (Json& r : records) rows.push_back(std::move(r));
      more = member(reply, "more") == Json(true);
      error.reset();
    }
  }
  loading = false;
  emit changed();
}

QCoro::Task<void> StockActionDialogState::mutate(std::string action, Json params) {
  if (busy) co_return;
  // The mark is taken before request_key goes into the copy below, so it depends only on the
  // action and its parameters. A restore of revision 3 that failed keeps its key when repeated;
  // the same product at revision 4 gets a new one.
  const std::string mark = Json::array({action, params}).dump();
  if (!signature || *signature != mark) {
    signature = mark;
    key = business_api::requestKey("stock");
  }
  busy = true;
  error.reset();
  emit changed();
  Json sent = params;
  sent["request_key"] = *key;
  auto guard = receiverGuard(this);
  const BusinessApi api = api_;
  std::exception_ptr failure;
  try {
    co_await api.call(action, sent);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard) co_return;
  if (failure) {
    error = QString::fromStdString(store_record::failureText(failure));
  } else {
    changedFlag = true;
    // The change is done, so the same action asked again later is a new change with a new key.
    signature.reset();
    key.reset();
    if (open_) {
      // busy stays true through this reload, so another change cannot start while the rows are
      // being replaced.
      co_await load(false);
      if (!guard) co_return;
    }
  }
  busy = false;
  emit changed();
}

QCoro::Task<void> StockActionDialogState::restore(Json row) {
  Json params = Json::object();
  params["product_id"] = member(row, "id");
  params["revision"] = member(row, "revision");
  co_await mutate("stock_restore", std::move(params));
}

QCoro::Task<void> StockActionDialogState::makePrimary(Json image) {
  Json params = Json::object();
  params["product_id"] = productId();
  params["image_id"] = member(image, "id");
  co_await mutate("stock_image_primary", std::move(params));
}

QCoro::Task<void> StockActionDialogState::confirmDelete(Json image) {
  // The local copy keeps the host alive while the question is open.
  std::shared_ptr<ScreenHost> screen = host;
  if (!screen) co_return;
  auto guard = receiverGuard(this);
  ScreenQuestion question;
  question.title = QStringLiteral("Supprimer cette image ?");
  question.cancel = QStringLiteral("Annuler");
  question.accept = QStringLiteral("Supprimer");
  const bool yes = co_await screen->confirm(question);
  if (!yes || !guard || !open_) co_return;
  Json params = Json::object();
  params["product_id"] = productId();
  params["image_id"] = member(image, "id");
  co_await mutate("stock_image_delete", std::move(params));
}

QCoro::Task<void> StockActionDialogState::upload() {
  auto guard = receiverGuard(this);
  std::optional<QString> path;
  Json params;
  try {
    windows_stock_actions::FileDialogRequest request;
    if (chooseFile) path = chooseFile(request);
    // The object may be gone or closed when the file dialog returns. No path means that nothing
    // was chosen or that no file dialog is set.
    if (!path || !guard || !open_) co_return;
    QFile file(*path);
    // Exactly 2097152 bytes still pass. The size is checked before the read so that a huge file is
    // not loaded into memory first.
    if (QFileInfo(file).size() > kLargestImage) throw std::runtime_error("2 Mo maximum par image.");
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) throw std::runtime_error(file.errorString().toStdString());
    params = Json::object();
    params["product_id"] = productId();
    params["data"] = bytes.toBase64().toStdString();
    params["name"] = QFileInfo(*path).fileName().toStdString();
  } catch (const std::exception& failure) {
    if (!guard) co_return;
    error = QString::fromUtf8(failure.what());
    emit changed();
    co_return;
  }
  co_await mutate("stock_image_save", std::move(params));
}
