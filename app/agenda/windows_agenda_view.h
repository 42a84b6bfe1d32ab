#pragma once
// The agenda view: the page of the planning screen. It shows what it is
// given (the heading, four statistics, the period's navigation, the views,
// the filters, the legend, the board or the list, the pending changes) and
// hands every click back through its actions; it loads and filters nothing.
// One persistent widget fed with a new input at every redraw, so that the
// search field keeps its focus and cursor while the user types and the
// board keeps its scroll position while its inputs stay the same.
#include <cstdint>
#include <functional>
#include <optional>

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QWidget>

#include "embedding/json.h"
#include "app/agenda/windows_calendar_board.h"

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// What the planning screen shows in the view.
struct AgendaViewInput {
  QString title;               // the open company's name
  QString view = "week";       // "day", "week", "month" or "list"
  QDateTime focus;             // business time
  AgendaRows rows;             // the period's rows, filtered and sorted
  Json meta = Json::object();  // "can_write", "opening", "closing"
  bool loading = false;
  bool offline = false;
  int pendingCount = 0;
  int statusFilter = -1;               // -1 all, else 0 to 4
  std::int64_t responsibleFilter = -1;  // -1 all, 0 unassigned, else an id
  std::optional<QString> warning;
  QString search;                     // the search text the screen holds
  Json pendingTiles = Json::array();  // one entry per pending change
};

// What the view calls, each at the moment its control is used.
struct AgendaViewActions {
  std::function<void(QString)> onSearch;
  std::function<void(QString)> onView;
  std::function<void(int)> onStatus;
  std::function<void(int)> shiftPeriod;
  std::function<void()> onToday;
  std::function<void()> chooseDate;
  std::function<void()> onNew;
  std::function<void()> filters;
  std::function<void()> onReset;
  // The card of one row in the list view, and the row of one pending change.
  std::function<QWidget*(const Json& row)> appointment;
  std::function<QWidget*(const Json& tile)> pendingTile;
  WindowsCalendarBoard::DayAction onDay;
  WindowsCalendarBoard::RowAction onOpen;
  WindowsCalendarBoard::DayAction onSlot;
};

class WindowsAgendaView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kListBatch = 100;

  explicit WindowsAgendaView(AgendaViewActions actions, QWidget* parent = nullptr);

  // Shows a new input (the view keeps nothing else between redraws).
  void setInput(AgendaViewInput input);
  const AgendaViewInput& input() const { return input_; }

  // One statistic card: a coloured icon, the count in large figures, the label.
  static QFrame* stat(const QString& label, int count, const QString& icon, const QColor& colour,
                      QWidget* parent = nullptr);
  // "HH:MM" (further pieces ignored) as minutes after midnight, else the fallback.
  static int parseMinutes(const Json& value, int fallback);
  // The four counts: all rows, then status 0, 1 and 4 (a missing status is 0).
  static std::array<int, 4> counts(const AgendaRows& rows);
  // The focus date as day/month/year without leading zeros.
  static QString focusText(const QDateTime& focus);

  WindowsCalendarBoard* board() const { return board_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void build();
  void restyle();
  void renderBoard();
  void renderList();
  void growList();
  void renderPending();

  AgendaViewActions actions_;
  AgendaViewInput input_;
  bool shown_ = false;
  QScrollArea* page_ = nullptr;
  QLabel* kicker_ = nullptr;
  QPushButton* newTask_ = nullptr;
  QFrame* stats_[4] = {};
  QPushButton* previous_ = nullptr;
  QPushButton* today_ = nullptr;
  QPushButton* next_ = nullptr;
  QLabel* focus_ = nullptr;
  QPushButton* views_[4] = {};
  QLineEdit* search_ = nullptr;
  QAction* searchIcon_ = nullptr;
  QLabel* cloud_ = nullptr;
  QPushButton* responsible_ = nullptr;
  QComboBox* status_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* warning_ = nullptr;
  QWidget* offline_ = nullptr;
  QVBoxLayout* content_ = nullptr;
  WindowsCalendarBoard* board_ = nullptr;
  QWidget* list_ = nullptr;
  QVBoxLayout* listColumn_ = nullptr;
  std::size_t listShown_ = 0;
  QWidget* pending_ = nullptr;
  QPushButton* pendingToggle_ = nullptr;
  QWidget* pendingBody_ = nullptr;
  // What the board and the list were last made from.
  struct Made {
    QString view;
    QDateTime focus;
    AgendaRows rows;
    int opening = -1, closing = -1;
  };
  std::optional<Made> made_;
  std::optional<Json> pendingMade_;
};
