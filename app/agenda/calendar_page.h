#pragma once
// The planning screen: the agenda view fed from its state at every change,
// with the screen's own dialogs (the date picker, the filter sheet, the
// appointment card and its dialog, the reschedule dialog) and the record
// editor handed in by its opener.
#include <functional>

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include "app/agenda/calendar_page_state.h"
#include "app/data/business_api.h"

class ModalFrame;
class WindowsAgendaView;

class CalendarPage : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kCardDialogWidth = 600;
  // The tool record editor over `context`; true when it queued the change.
  using Editor = std::function<QCoro::Task<bool>(QWidget* context, BusinessApi api, QString kind, QString title,
                                                 Json meta, Json record, QString operation)>;

  // The first load starts before the first display.
  CalendarPage(BusinessApi api, QString kind, QString title, Editor editor = {}, QWidget* parent = nullptr);
  ~CalendarPage() override;

  CalendarPageState& state() { return *state_; }
  WindowsAgendaView* view() const { return view_; }

  // The card of one appointment (the list view's rows, the card dialog).
  QWidget* appointment(const Json& row, QWidget* parent = nullptr);
  // The status and responsible sheet; completes when it closes.
  QCoro::Task<void> filters();
  // The card of the row in a 600 px dialog with "Fermer".
  QCoro::Task<void> openCard(Json row);

 private:
  void render();
  QWidget* pendingTile(const Json& tile);
  // A card's menu entry: its dialog opens over the card, which stays open
  // and ignores clicks beside it until that dialog has closed.
  QCoro::Task<void> editFromCard(QPointer<ModalFrame> card, Json row, QString operation);
  // What the page's own dialogs open over: the open card, else the page.
  QWidget* dialogContext();

  CalendarPageState* state_ = nullptr;
  WindowsAgendaView* view_ = nullptr;
  Editor editor_;
  QPointer<ModalFrame> card_;
};
