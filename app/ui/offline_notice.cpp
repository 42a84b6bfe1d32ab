/*
 * Shows a state line driven by the connection of the given BusinessApi and, when a time stamp was
 * given, a date line that is set once. The constructor builds the labels, then passes the current
 * state through follow(), which later changes reach by signal.
 */
#include "app/ui/offline_notice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "app/ui/desktop_ui.h"
#include "app/ui/offline_access.h"
#include "app/ui/widget_screen_host.h"

namespace {
const QColor kDeepOrange(0xE6, 0x51, 0x00);
const QColor kBlueGrey(0x60, 0x7D, 0x8B);
}  // namespace

OfflineNotice::OfflineNotice(BusinessApi api, std::optional<Json> savedAt, QWidget* parent)
    : QWidget(parent), api_(std::move(api)) {
  setObjectName("offlineNotice");
  setCursor(Qt::PointingHandCursor);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 4, 0, 4);
  row->setSpacing(8);
  icon_ = new QLabel(this);
  row->addWidget(icon_, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  state_ = new QLabel(this);
  state_->setObjectName("offlineNoticeState");
  state_->setStyleSheet("font-size: 12px;");
  texts->addWidget(state_);
  date_ = new QLabel(this);
  date_->setObjectName("offlineNoticeDate");
  date_->setStyleSheet("font-size: 12px;");
  // A time stamp that cannot be read still shows a line, with the fallback text of localDataDate.
  if (savedAt) date_->setText("Données du " + offline_access::localDataDate(*savedAt));
  date_->setVisible(savedAt.has_value());
  texts->addWidget(date_);
  row->addLayout(texts);
  auto* info = new QLabel(this);
  info->setPixmap(desktop_ui::icon(desktop_ui::Icon::Info, kBlueGrey, 16).pixmap(16, 16));
  row->addWidget(info, 0, Qt::AlignTop);
  row->addStretch(1);
  ConnectionState* connection = api_.connection();
  if (connection) connect(connection, &ConnectionState::changed, this, &OfflineNotice::follow);
  // The signal reports later changes only, so the present value is applied by hand. Without a
  // connection, 0 gives the neutral text.
  follow(connection ? connection->value() : 0);
}

QString OfflineNotice::stateText() const { return state_->text(); }
// isVisibleTo leaves out whether the parents are shown, so the text can be read before the window
// appears.
QString OfflineNotice::dateText() const { return date_->isVisibleTo(this) ? date_->text() : QString(); }

// -1 means down and 1 a successful last exchange; other values get the neutral text. Only -1
// changes the icon and its colour.
void OfflineNotice::follow(int state) {
  const bool down = state == -1;
  const QColor colour = down ? kDeepOrange : kBlueGrey;
  icon_->setPixmap(
      desktop_ui::icon(down ? desktop_ui::Icon::CloudOff : desktop_ui::Icon::OfflinePin, colour, 16).pixmap(16, 16));
  state_->setText(down ? "Réseau indisponible · données locales"
                       : state == 1 ? "Dernier échange serveur réussi" : "Disponibilité hors ligne");
}

// Acts on release, so dragging off the notice before letting go cancels the click.
void OfflineNotice::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  // A click opens the offline data of the company over the screen.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    WidgetScreenHost(this, api_).open(Destination::OfflineAccess, Json::object());
}
