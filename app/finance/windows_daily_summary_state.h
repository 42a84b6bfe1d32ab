#pragma once
// The day's figures as the service computes them, without widgets: revenue,
// discounts, sale sheets and partly paid sheets per agent, the day picked,
// the agents' lines expanded, and one sheet's detail.
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include <QCoroTask>
#include <QDate>
#include <QObject>
#include <QString>

#include "embedding/json.h"
#include "app/data/business_api.h"

namespace windows_daily_summary {

// The width of the content from which the panels stand in one row.
inline constexpr int kOneRow = 1050;

// The currency label first, then the amount with two decimals.
QString money(const QString& currency, const Json& value);
// A sheet paid in full (balance 0 or more).
bool paidInFull(const Json& sheet);

// One line of a figure panel.
struct PanelLine {
  enum class Kind { Text, Agent, Partial };
  Kind kind = Kind::Text;
  QString text;    // Text: the whole line; Agent: "name : count"; Partial: the agent's name
  Json agent;      // Agent
  QString key;     // Agent: "discount:" or "receipts:" and the e-mail
  std::vector<Json> sheets;  // Agent: the counted sheets; Partial: the one sheet
};

struct Panel {
  QString name;  // "revenue", "discount", "receipts" or "partial"
  QString title;
  int shares = 1;
  std::vector<PanelLine> lines;
};

}  // namespace windows_daily_summary

class WindowsDailySummaryState : public QObject {
  Q_OBJECT
 public:
  struct Hooks {
    // The date picker over [first, last] starting on `current`; none when cancelled.
    std::function<QCoro::Task<std::optional<QDate>>(QDate current, QDate first, QDate last)> pickDay;
  };

  explicit WindowsDailySummaryState(BusinessApi api, QObject* parent = nullptr);

  const BusinessApi& api() const { return api_; }
  const Json& reply() const { return reply_; }
  const std::optional<QString>& date() const { return date_; }
  const std::optional<QString>& error() const { return error_; }
  bool busy() const { return busy_; }
  QString currency() const;
  bool expanded(const QString& key) const { return expanded_.count(key) != 0; }
  const std::set<QString>& expandedLines() const { return expanded_; }
  // Raised whenever the reply is replaced, so a view knows when to draw its figures again.
  int revision() const { return revision_; }

  std::vector<Json> agents() const;
  static std::vector<Json> sheets(const Json& agent);
  QString money(const Json& value) const { return windows_daily_summary::money(currency(), value); }
  // The figure panels of the reply, in order; none while the reply is empty.
  std::vector<windows_daily_summary::Panel> panels() const;

  QCoro::Task<void> load();
  QCoro::Task<void> pickDate();
  void toggle(const QString& key);

  Hooks hooks;

 signals:
  void changed();

 private:
  BusinessApi api_;
  Json reply_ = Json::object();
  std::optional<QString> date_;
  std::optional<QString> error_;
  bool busy_ = false;
  int loads_ = 0;
  int revision_ = 0;
  std::set<QString> expanded_;
};

// One sheet of the summary: its client, lines, subtotal and payments.
class SummarySheetState : public QObject {
  Q_OBJECT
 public:
  SummarySheetState(BusinessApi api, Json sheet, QString date, QObject* parent = nullptr);

  const Json& sheet() const { return sheet_; }
  const std::optional<Json>& reply() const { return reply_; }
  const std::optional<QString>& error() const { return error_; }
  bool loading() const { return !reply_ && !error_; }

  QString title() const;
  QString client() const;
  QString currency() const;
  // Per line: the title, the "quantity × price · unit" line and the total.
  struct Line {
    QString title, detail, total;
  };
  std::vector<Line> lines() const;
  QString subtotal() const;
  std::vector<Line> payments() const;

  QCoro::Task<void> load();

 signals:
  void changed();

 private:
  BusinessApi api_;
  Json sheet_;
  QString date_;
  std::optional<Json> reply_;
  std::optional<QString> error_;
};
