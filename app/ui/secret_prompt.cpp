/*
 * Builds the prompt dialog widget by widget, opens it without blocking and suspends the coroutine
 * until it closes. Everything that needs the parent or the theme happens before that wait;
 * afterwards only guarded pointers are followed, because the window may have been destroyed
 * meanwhile. The code flag picks between two set-ups of the same field, one for digits in clear
 * and one for masked text. The text is read after the close, while the dialog still exists, and
 * the dialog is deleted later.
 */
#include "app/ui/secret_prompt.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoreApplication>
#include <coroutine>

#include "app/ui/dialog_result.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/mobile_theme.h"
#include "app/ui/modal_frame.h"
#include "app/ui/windows_desktop_style.h"
#include "app/ui/windows_theme_controller.h"

namespace secret_prompt {
namespace {

// Only the width is fixed: long titles and labels wrap, and the height follows them.
constexpr int kDialogWidth = 420;

}  // namespace

QCoro::Task<std::optional<std::string>> askSecret(QWidget* parent, std::string title, std::string label,
                                                  bool code) {
  using windows_desktop_style::ButtonKind;
  using windows_desktop_style::TextRole;
  // Read once for the badge's icon and background, so a theme change while the prompt is open
  // leaves those colours as they were.
  const mobile_theme::Theme& theme = WindowsThemeController::instance().theme();
  const QString heading = QString::fromStdString(title);

  QPointer<QDialog> dialog = new QDialog(parent);
  dialog->setObjectName("secretPrompt");
  dialog->setWindowTitle(heading);
  dialog->setModal(true);
  // The style sheet's dialog rule: the theme's surface and a line border.
  dialog->setProperty("sheet", true);
  dialog->setFixedWidth(kDialogWidth);
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(24, 24, 24, 20);
  layout->setSpacing(0);

  // The title again inside: without a window manager (or with a plain one)
  // the window's own title may not show at all.
  auto* head = new QHBoxLayout;
  head->setSpacing(14);
  auto* badge = new QLabel(dialog);
  badge->setObjectName("secretBadge");
  badge->setFixedSize(40, 40);
  badge->setAlignment(Qt::AlignCenter);
  badge->setPixmap(desktop_ui::icon(code ? desktop_ui::Icon::Mail : desktop_ui::Icon::Lock, theme.scheme.primary, 22)
                       .pixmap(22, 22));
  badge->setStyleSheet(QStringLiteral("QLabel#secretBadge { background-color: %1; border-radius: 10px; }")
                           .arg(mobile_theme::css(theme.scheme.primaryContainer)));
  head->addWidget(badge, 0, Qt::AlignVCenter);
  auto* titleLabel = new QLabel(heading, dialog);
  titleLabel->setTextFormat(Qt::PlainText);
  titleLabel->setObjectName("secretTitle");
  titleLabel->setWordWrap(true);
  windows_desktop_style::setTextRole(titleLabel, TextRole::Title);
  head->addWidget(titleLabel, 1, Qt::AlignVCenter);
  layout->addLayout(head);
  layout->addSpacing(20);

  auto* caption = new QLabel(QString::fromStdString(label), dialog);
  caption->setTextFormat(Qt::PlainText);
  caption->setObjectName("secretLabel");
  caption->setWordWrap(true);
  caption->setProperty("fieldLabel", true);
  auto* field = new QLineEdit(dialog);
  field->setObjectName("secretField");
  field->setMinimumHeight(40);
  caption->setBuddy(field);
  layout->addWidget(caption);
  layout->addSpacing(6);
  layout->addWidget(field);
  if (code) {
    // The cap comes from kCodeLength, but the pattern below spells out its own 6, so the two have
    // to change together. The pattern also accepts fewer digits, so "12" or an empty field can be
    // confirmed.
    field->setMaxLength(kCodeLength);
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    // The service's e-mailed codes are numeric by design: only digits are taken.
    field->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), field));
    // A code reads best large, centred and spaced out.
    field->setAlignment(Qt::AlignCenter);
    // The font brings the 6 pixels of letter spacing, while the style sheet repeats its size and
    // weight (DemiBold is 600), so a new size goes in both places.
    QFont big = field->font();
    big.setPixelSize(22);
    big.setWeight(QFont::DemiBold);
    big.setLetterSpacing(QFont::AbsoluteSpacing, 6);
    field->setFont(big);
    field->setStyleSheet(QStringLiteral("QLineEdit#secretField { font-size: 22px; font-weight: 600; }"));
    field->setMinimumHeight(48);
    auto* counter = new QLabel(QStringLiteral("0/%1").arg(kCodeLength), dialog);
    counter->setObjectName("secretCounter");
    counter->setAlignment(Qt::AlignRight);
    windows_desktop_style::setTextRole(counter, TextRole::Muted);
    layout->addSpacing(4);
    layout->addWidget(counter);
    // Typing 123 shows 3/6. The counter is the connection's context, so the lambda is not called
    // once the label is destroyed.
    QObject::connect(field, &QLineEdit::textChanged, counter, [counter](const QString& text) {
      counter->setText(QStringLiteral("%1/%2").arg(text.size()).arg(kCodeLength));
    });
  } else {
    field->setEchoMode(QLineEdit::Password);
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    // The mask character of the rest of the application.
    field->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
  }

  layout->addSpacing(24);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Annuler"), dialog);
  auto* accept = new QPushButton(QStringLiteral("Continuer"), dialog);
  cancel->setObjectName("secretCancel");
  accept->setObjectName("secretContinue");
  windows_desktop_style::setButtonKind(cancel, ButtonKind::Text);
  windows_desktop_style::setButtonKind(accept, ButtonKind::Filled);
  // Cancel gives up autoDefault so that it does not become the default button when focused; Enter
  // then still goes to "Continuer".
  accept->setDefault(true);
  cancel->setAutoDefault(false);
  buttons->addWidget(cancel);
  buttons->addWidget(accept);
  layout->addLayout(buttons);
  QObject::connect(accept, &QPushButton::clicked, dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(field, &QLineEdit::returnPressed, dialog, &QDialog::accept);

  // The page below is dimmed while the prompt is open, as under the
  // application's other dialogs.
  QPointer<QWidget> barrier = parent && parent->window() ? modal_frame::dim(parent->window(), "secretBarrier") : nullptr;

  // open() returns at once and starts no event loop of its own; the wait is the co_await below.
  dialog->open();
  field->setFocus();
  // After this wait the dialog and the barrier may be gone, hence their QPointers. The raw field
  // pointer is valid only as long as the dialog, its parent.
  const int result = co_await DialogResult(dialog.data());
  if (barrier) barrier->deleteLater();
  std::optional<std::string> answer;
  // An empty field that is accepted gives an empty string, which a caller can tell from the none
  // of a cancel.
  if (dialog && result == QDialog::Accepted) answer = field->text().toStdString();
  // The field goes away a moment after the dialog has closed.
  if (dialog) QTimer::singleShot(1000, dialog.data(), &QObject::deleteLater);
  co_return answer;
}

}  // namespace secret_prompt
