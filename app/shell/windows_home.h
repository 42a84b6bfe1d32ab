#pragma once
// The home of the workspace: a greeting, one card per management module that
// the rights open, today's date with the planning entry, quick links, and the
// count of local operations that wait for synchronisation. Every control
// leads through the workspace's navigation; when what it opened is closed,
// the count is read again.
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "app/shell/workspace_pages.h"

class QGridLayout;
class QLabel;
class QScrollArea;
class QTimer;

namespace windows_home {
// The side column stands beside the main column from this available width.
inline constexpr int kSideBeside = 1150;
inline constexpr int kCardHeight = 315;
inline constexpr int kCardGap = 14;
// Cards per row for a main column of this width: 4 from 850 px, 2 from 430, else 1.
int cardColumns(int mainWidth);
// The width of one card in a main column of this width.
int cardWidth(int mainWidth);
// "5 mars 2026".
QString frenchDate(const QDate& date);
// The summary line for a count of items not sent.
QString summaryText(int pending);
// How often the shown home reads the journals again, as the synchronisation
// screen does (tests shorten it).
int& followMs();
}  // namespace windows_home

class WindowsHome : public QWidget {
  Q_OBJECT
 public:
  explicit WindowsHome(HomeArguments arguments, QWidget* parent = nullptr);

  bool allowed(const char* right) const;
  // The titles of the module cards and the labels of the quick links, in order.
  QStringList modules() const;
  QStringList quickLinks() const;
  // The summary line as shown.
  QString summary() const;
  // Whether the side column stands beside the main column now, and the card columns.
  bool sideBeside() const { return beside_; }
  int columns() const { return columns_; }

  // Starts a new read of the synchronisation overview.
  void refresh();
  // Navigates, then reads the overview again and rebuilds.
  QCoro::Task<void> go(QString label);

 Q_SIGNALS:
  // A read of the overview ended (shown in the summary).
  void summaryChanged();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void build();
  void arrange();
  QWidget* hero();
  QWidget* moduleCards();
  QWidget* todayPanel();
  QWidget* linksPanel();
  QWidget* syncPanel();
  void showSummary();

  HomeArguments arguments_;
  QScrollArea* scroll_ = nullptr;
  QWidget* content_ = nullptr;
  QGridLayout* columnsLayout_ = nullptr;
  QWidget* main_ = nullptr;
  QWidget* side_ = nullptr;
  QWidget* cards_ = nullptr;
  QGridLayout* cardsLayout_ = nullptr;
  QList<QWidget*> cardWidgets_;
  QLabel* summary_ = nullptr;
  QTimer* follow_ = nullptr;
  bool quiet_ = false;
  bool beside_ = false;
  int columns_ = 0;
  // The read shown: its generation, whether it ended, failed, and its count.
  int generation_ = 0;
  bool reading_ = false;
  bool failed_ = false;
  int pending_ = 0;
  // The local store's refusal of a journal write, shown under the count.
  QString refusal_;
};
