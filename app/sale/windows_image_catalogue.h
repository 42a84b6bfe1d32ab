#pragma once
// The picture grid of the image layout: category chips, the sort choice and
// product cards; a tap puts one unit in the basket through the workspace and
// lights the card, the card's minus button takes one out.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QImage>
#include <QListView>
#include <QObject>
#include <QString>
#include <QWidget>

#include "app/core/async_lock.h"
#include "app/core/json.h"
#include "app/data/business_api.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QStackedWidget;
class QVariantAnimation;
class ImageCatalogueModel;

// What the workspace gives the grid at each rebuild.
struct ImageCatalogueInput {
  Json products = Json::array();   // the sale page's search result
  Json available = Json::array();  // every available product: source of the chips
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
  // The products of the chosen category, sorted by the chosen key.
  Json shown(const Json& products) const;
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

// The card grid: cards are painted as they come into view, so only visible
// products ask for their pictures.
class ImageProductGrid : public QListView {
  Q_OBJECT
 public:
  ImageProductGrid(ImageCatalogueState* state, QWidget* parent = nullptr);
  void setProducts(const Json& products, const std::string& currency, const QString& label, double rate);
  int columnCount() const { return columns_; }
  // Where a card and its minus button are, for the product at a row.
  QRect cardRect(int row) const;
  static QRect minusRect(const QRect& card);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void relayout();
  ImageCatalogueState* state_;
  ImageCatalogueModel* model_;
  int columns_ = 2;
};

class ImageCatalogue : public QWidget {
  Q_OBJECT
 public:
  ImageCatalogue(BusinessApi api, QWidget* parent = nullptr);

  void setInput(ImageCatalogueInput input);
  const ImageCatalogueInput& input() const { return input_; }
  ImageCatalogueState& state() { return *state_; }
  ImageProductGrid* grid() const { return grid_; }

 private:
  void rebuild();
  void rebuildChips();
  ImageCatalogueState* state_;
  ImageCatalogueInput input_;
  QWidget* chips_ = nullptr;
  QHBoxLayout* chipsLayout_ = nullptr;
  QComboBox* sort_ = nullptr;
  QStackedWidget* body_ = nullptr;
  QLabel* message_ = nullptr;
  QLabel* empty_ = nullptr;
  ImageProductGrid* grid_ = nullptr;
  std::vector<QString> chipValues_;
};
