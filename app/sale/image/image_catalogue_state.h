#pragma once
// The state of the image layout's picture grid (windows_image_catalogue),
// without widgets.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QString>

#include "app/core/async_lock.h"
#include "embedding/json.h"
#include "app/data/business_api.h"
#include "app/sale/image/image_catalogue_sort.h"

class QVariantAnimation;

// What the workspace gives the grid at each rebuild. The products are not
// copied: the grid keeps what it makes of them (chips, order) until the list
// or its revision changes.
struct ImageCatalogueInput {
  // Every available product: source of the chips and of the cards.
  std::shared_ptr<const Json> available = std::make_shared<const Json>(Json::array());
  std::uint64_t revision = 0;           // changes whenever *available does
  std::vector<std::size_t> products;    // the sale page's search result: places in *available
  std::string currency = "base";   // "usd" or "base"
  QString label;                   // currency label after each price
  double rate = 1.0;
  bool loading = false;
  std::optional<QString> message;  // a failed synchronisation with nothing to show
  bool locked = false;             // the basket's payment runs
};

class ImageCatalogueState : public QObject {
  Q_OBJECT
 public:
  // One picture request (the pending or finished reply, decoded).
  struct Picture {
    bool finished = false;
    QImage image;  // null: show the placeholder
  };

  explicit ImageCatalogueState(BusinessApi api, QObject* parent = nullptr);

  // The chips after "Toutes catégories": non-empty categories once each,
  // by their search keys.
  static std::vector<QString> categories(const Json& available);
  // Grid columns for an available width: width / 180, from 2 to 6.
  static int columns(int availableWidth);
  // The card's price of one unit of the first unit; 0 without units.
  static double cardPrice(const Json& product, const std::string& currency, double rate);
  // "id" ":" "revision".
  static std::string pictureKey(const Json& product);
  static std::string idText(const Json& product);

  // The picture of a product, asked once per id and revision for the life
  // of the state.
  std::shared_ptr<Picture> picture(const Json& product);

  // The tap on a card: waits for the taps before it, then asks the workspace.
  QCoro::Task<void> select(Json product);

  // The light's progress while it runs, else nothing.
  std::optional<double> lightProgress() const;
  QVariantAnimation* light();

  // The platform's wish for fewer animations (no such switch on this
  // desktop; settable for the shop's settings and for tests).
  static void setReducedAnimations(bool reduced);
  static bool reducedAnimations();

  QString category;
  std::string sort = "newest";
  std::optional<std::string> chosenId;
  bool locked = false;
  std::function<QCoro::Task<bool>(Json)> onSelect;
  std::function<void(Json)> onRemove;

 Q_SIGNALS:
  void changed();
  void pictureReady(QString key);
  void lightTick();

 private:
  QCoro::Task<void> fetch(std::string key, Json product, std::shared_ptr<Picture> slot);
  BusinessApi api_;
  AsyncLock selecting_;
  std::map<std::string, std::shared_ptr<Picture>> images_;
  QVariantAnimation* light_ = nullptr;
};
