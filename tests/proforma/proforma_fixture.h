#pragma once
// The proforma workspace's state over the real gateway: the fake service, the
// real encrypted store and (with `journal()`) the real proforma journal; the
// autosave delay on manual time.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

#include "app/core/app_timer.h"
#include "app/data/offline_proformas.h"
#include "app/proforma/windows_proforma_workspace_state.h"
#include "app/ui/windows_theme_controller.h"
#include "tests/support/recording_screen_host.h"
#include "tests/support/screen_kit.h"

namespace proforma_test {

using test_support::await;
using test_support::FakeReply;
using test_support::spin;
using test_support::until;

// A product with its units: {id, name, price, usd} each.
inline Json product(int id, std::string name, std::vector<Json> units, bool tracked = true, double quantity = 5) {
  Json list = Json::array();
  for (Json& u : units) list.push_back(std::move(u));
  return {{"id", id}, {"name", std::move(name)}, {"code", "C" + std::to_string(id)}, {"category", "Divers"},
          {"tracked", tracked}, {"quantity", quantity}, {"units", std::move(list)}};
}
inline Json unit(int id, std::string name, double price, double usd = 0) {
  return {{"id", id}, {"name", std::move(name)}, {"price", price}, {"usd", usd}};
}

// A record as the service sends it.
inline Json record(int id, Json lines, double discount = 0, std::string currency = "base") {
  return {{"record_id", id}, {"revision", "r" + std::to_string(id)}, {"session", 500000000000LL + id},
          {"lines", std::move(lines)}, {"currency", std::move(currency)}, {"client_id", 0}, {"discount", discount}};
}
inline Json line(int product, int unit, double price, double quantity, double discount = 0, int lineId = 0) {
  Json l = {{"product_id", product}, {"unit_id", unit}, {"name", "P" + std::to_string(product)},
            {"unit", "U" + std::to_string(unit)}, {"quantity", quantity}, {"price", price}, {"discount", discount}};
  if (lineId) l["line_id"] = lineId;
  return l;
}

// The program's own look (fusion, its sheet and font) for one test, the
// earlier look given back after it.
class ProgramLook {
 public:
  ProgramLook()
      : sheet_(qApp->styleSheet()), palette_(QApplication::palette()), font_(QApplication::font()),
        style_(QApplication::style()->name()) {
    WindowsThemeController::instance().attachApplication(false);
  }
  ~ProgramLook() {
    qApp->setStyleSheet(sheet_);
    QApplication::setPalette(palette_);
    QApplication::setFont(font_);
    QApplication::setStyle(QStyleFactory::create(style_));
  }
  ProgramLook(const ProgramLook&) = delete;
  ProgramLook& operator=(const ProgramLook&) = delete;

 private:
  QString sheet_;
  QPalette palette_;
  QFont font_;
  QString style_;
};

class ProformaTest : public test_support::SignedInCompany {
 protected:
  ProformaTest() {
    app_timer::setManual(true);
    atEnd([] { app_timer::setManual(false); });
    answer("sale_catalog", Json{{"products", Json::array()}, {"more", false}, {"currency", "HTG"}});
    answer("proforma_list", Json{{"rows", Json::array()}, {"more", false}});
  }

  // The state, not loading yet; its dialogs recorded.
  WindowsProformaWorkspaceState& make(bool start = false) {
    state = std::make_unique<WindowsProformaWorkspaceState>(api, host, start);
    state->dialogs.unit = [this](Json p) -> QCoro::Task<std::optional<Json>> {
      unitsAsked.push_back(p);
      co_return unitAnswer;
    };
    state->dialogs.print = [this](Json document) -> QCoro::Task<void> {
      printed.push_back(document);
      co_return;
    };
    state->dialogs.mail = [this](Json record) -> QCoro::Task<bool> {
      mailed.push_back(record);
      co_return true;
    };
    state->dialogs.sale = [this](std::vector<BasketLine> lines, Json settings,
                                 std::optional<Json> converted) -> QCoro::Task<void> {
      sales.push_back({std::move(lines), std::move(settings), std::move(converted)});
      busyDuringSale = state->busy();
      co_return;
    };
    return *state;
  }
  // Loaded through the service as scripted.
  WindowsProformaWorkspaceState& loaded() {
    make(false);
    await(state->load());
    return *state;
  }
  // The real journal behind the three proforma actions.
  void journal() { installCaches(); }
  Json stored() { return await(OfflineProformas::read(api)); }
  // Types into the cell of that key (as the view hands it its text).
  bool type(const ProformaNumberField& cell, const QString& text) { return cell.edit(*state, text); }
  // Fires the autosave and waits for the save it started.
  void autosave() {
    ASSERT_EQ(app_timer::advance(std::chrono::milliseconds(proforma::kAutosaveMs)), 1);
    ASSERT_TRUE(until([&] { return !state->saving(); }));
  }
  std::vector<Json> bodies(const std::string& action) {
    std::vector<Json> out;
    for (const auto& r : service.requestsFor(action)) out.push_back(r.json());
    return out;
  }

  struct Sale {
    std::vector<BasketLine> lines;
    Json settings;
    std::optional<Json> converted;
  };
  std::shared_ptr<test_support::RecordingScreenHost> host = std::make_shared<test_support::RecordingScreenHost>();
  std::unique_ptr<WindowsProformaWorkspaceState> state;
  std::optional<Json> unitAnswer;
  std::vector<Json> unitsAsked, printed, mailed;
  std::vector<Sale> sales;
  bool busyDuringSale = false;
};

}  // namespace proforma_test
