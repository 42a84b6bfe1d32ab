/*
 * Builds a one-row notice saying when the displayed data was saved and whether it is a local copy,
 * with a button that runs the caller's refresh function. The snapshot is read once, in the
 * constructor, and its timestamp goes through `snapshotDate` to become local time. A later
 * snapshot therefore needs a new widget.
 */
#include "app/ui/history_snapshot_notice.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QTimeZone>

#include "app/ui/desktop_ui.h"

namespace history_snapshot_notice {

QString snapshotDate(const Json& value) {
  QString text;
  if (value.is_string()) {
    text = QString::fromStdString(value.get<std::string>()).trimmed();
  } else if (!value.is_null()) {
    // Other JSON types are tried as their JSON text; null leaves the text empty, which fails to
    // parse and gives "date inconnue".
    text = QString::fromStdString(value.dump());
  }
  // Stores write "2025-03-03T09:05:00", with or without a zone; the PC's own
  // records use a blank between date and time.
  if (text.size() > 10 && text.at(10) == QLatin1Char(' ')) text[10] = QLatin1Char('T');
  QDateTime when = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!when.isValid()) when = QDateTime::fromString(text, Qt::ISODate);
  if (!when.isValid()) return QStringLiteral("date inconnue");
  // A text without a zone is already read as local time and stays as it is; "2025-03-03T09:05:00Z"
  // shows 10:05 on a PC one hour ahead of UTC.
  when = when.toLocalTime();
  return when.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" à ") + when.toString(QStringLiteral("HH:mm"));
}

}  // namespace history_snapshot_notice

HistorySnapshotNotice::HistorySnapshotNotice(const Json& snapshot, std::function<void()> refresh, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("historySnapshotNotice"));
  auto* row = new QHBoxLayout(this);
  // Without a save time the widget still exists, at zero height, so a caller can add it to its
  // layout unconditionally. A time that is present but unreadable does show the notice.
  if (!snapshot.is_object() || !snapshot.contains("saved_at") || snapshot["saved_at"].is_null()) {
    row->setContentsMargins(0, 0, 0, 0);
    setFixedHeight(0);
    return;
  }
  row->setContentsMargins(0, 8, 0, 8);
  row->setSpacing(6);
  const QColor colour(0x517B96);
  // Only a JSON boolean true counts as local; a missing key, null or the string "true" does not.
  const bool local = snapshot.value("local_copy", Json(false)) == Json(true);
  // The default is the reverse here: a missing key counts as stored, and only an explicit false
  // adds the warning.
  const bool stored = !(snapshot.contains("offline_available") && snapshot["offline_available"] == Json(false));
  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("historySnapshotIcon"));
  icon->setPixmap(desktop_ui::icon(local ? desktop_ui::Icon::Storage : desktop_ui::Icon::CloudDone, colour, 17).pixmap(17, 17));
  row->addWidget(icon);
  text_ = (local ? QStringLiteral("Copie locale") : QStringLiteral("Données reçues")) + QStringLiteral(" · ") +
          history_snapshot_notice::snapshotDate(snapshot["saved_at"]);
  if (!stored) text_ += QStringLiteral(" · non sauvegardées sur cet ordinateur");
  auto* label = new QLabel(text_, this);
  label->setTextFormat(Qt::PlainText);
  label->setObjectName(QStringLiteral("historySnapshotText"));
  label->setWordWrap(true);
  label->setStyleSheet(QStringLiteral("color: #517B96; font-size: 12px;"));
  row->addWidget(label, 1);
  auto* button = new QToolButton(this);
  button->setObjectName(QStringLiteral("historySnapshotRefresh"));
  button->setToolTip(QStringLiteral("Actualiser depuis le serveur"));
  button->setIcon(desktop_ui::icon(desktop_ui::Icon::Refresh, colour, 18));
  button->setAutoRaise(true);
  // The button's connection keeps its own copy of the function, and an empty one makes the click
  // do nothing.
  connect(button, &QToolButton::clicked, this, [refresh = std::move(refresh)] {
    if (refresh) refresh();
  });
  row->addWidget(button);
}
