/*
 * Lets the user prepare how this computer works in the shop's network, as a scrolling form between
 * a title bar and a bottom bar. Clicks and typed text go to LocalShopSetupPageState, and its
 * changed() signal runs refresh(), which copies the state back into the widgets. The choice cards
 * therefore only report clicks; which one looks selected is decided in refresh(). The constructor
 * builds the widgets first, then connects changed(), draws once and starts the load, because
 * refresh() touches nearly all of them.
 */
#include "app/sync/local_shop_setup_page.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The page's own colours (the data layer cannot use the shell's theme).
const char kPrimary[] = "#1f5fbf";
// Green marks a passed check and the notice, amber a check that is not ok, red the error line.
const char kOk[] = "#1e7d32";
const char kAmber[] = "#9a6700";
const char kRed[] = "#c62828";

QLabel* textLabel(const QString& text, QWidget* parent, int pixelSize = 0, bool bold = false, bool muted = false) {
  auto* label = new QLabel(text, parent);
  // Plain text keeps a company name, an error or a check text containing "<" from being read as
  // markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  QFont font = label->font();
  // A size of 0 keeps the font size the label already has.
  if (pixelSize > 0) font.setPixelSize(pixelSize);
  font.setBold(bold);
  label->setFont(font);
  if (muted) label->setStyleSheet(QStringLiteral("color: palette(placeholder-text);"));
  return label;
}

// What one card shows and the value it stands for. The texts are plain pointers, read while
// addCards runs and copied into the card's labels.
template <typename Value>
struct CardText {
  Value value;
  const char* icon;
  const char* title;
  const char* text;
};

// One row of cards, each choosing its value when clicked.
template <typename Value, typename Choose>
std::vector<std::pair<Value, LocalShopChoiceCard*>> addCards(QHBoxLayout* row, QWidget* parent, QObject* context,
                                                             const char* namePrefix,
                                                             std::initializer_list<CardText<Value>> texts,
                                                             Choose choose) {
  // The pairs are returned so that refresh() can compare each card's value with the state.
  std::vector<std::pair<Value, LocalShopChoiceCard*>> cards;
  for (const CardText<Value>& entry : texts) {
    auto* card = new LocalShopChoiceCard(entry.icon, entry.title, entry.text, parent);
    card->setObjectName(QString::fromStdString(namePrefix + local_shop_setup::toJson(entry.value)));
    // The lambda needs its own copy: entry refers to the initializer list, which is gone once this
    // call's statement ends, long before a click.
    const Value value = entry.value;
    QObject::connect(card, &LocalShopChoiceCard::clicked, context, [choose, value] { choose(value); });
    // The same stretch for each card shares the width of the row evenly.
    row->addWidget(card, 1);
    cards.emplace_back(value, card);
  }
  return cards;
}

}  // namespace

// ---- cards -------------------------------------------------------------------

LocalShopChoiceCard::LocalShopChoiceCard(const QString& icon, const QString& title, const QString& text,
                                         QWidget* parent)
    : QFrame(parent) {
  setCursor(Qt::PointingHandCursor);
  // Focus by Tab as well as by click is what lets keyPressEvent receive the keys; a plain frame
  // takes no focus.
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 12, 14, 12);
  column->setSpacing(6);
  auto* top = new QHBoxLayout;
  auto* glyph = textLabel(icon, this, 22);
  glyph->setStyleSheet(QStringLiteral("color: %1; border: none; background: transparent;").arg(kPrimary));
  mark_ = textLabel(QString(), this, 18, true);
  mark_->setObjectName("shopnet-card-mark");
  mark_->setStyleSheet(QStringLiteral("color: %1; border: none; background: transparent;").arg(kPrimary));
  top->addWidget(glyph);
  top->addStretch(1);
  top->addWidget(mark_);
  column->addLayout(top);
  auto* heading = textLabel(title, this, 15, true);
  heading->setObjectName("shopnet-card-title");
  column->addWidget(heading);
  column->addWidget(textLabel(text, this, 13, false, true));
  column->addStretch(1);
  // The labels let mouse events through, so a press on the text or the icon reaches the card
  // itself. The loop finds only labels that exist already, so it has to follow the last one
  // created.
  for (QLabel* label : findChildren<QLabel*>()) label->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Gives the card its first border and background; mark_ must exist by now.
  setSelected(false);
}

// Sends no signal, so refresh() can set the cards without the choice coming back to the state. The
// style names the card's class, which keeps the border off the labels inside it.
void LocalShopChoiceCard::setSelected(bool selected) {
  selected_ = selected;
  mark_->setText(selected ? QStringLiteral("✔") : QString());
  setStyleSheet(selected ? QStringLiteral("LocalShopChoiceCard { border: 2px solid %1; border-radius: 8px;"
                                          " background: #eaf1fc; }")
                               .arg(kPrimary)
                         : QStringLiteral("LocalShopChoiceCard { border: 1px solid palette(mid); border-radius: 8px;"
                                          " background: palette(base); }"));
}

void LocalShopChoiceCard::mouseReleaseEvent(QMouseEvent* event) {
  QFrame::mouseReleaseEvent(event);
  // The button has to be released inside the card, so dragging out before letting go cancels the
  // choice.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT clicked();
}

void LocalShopChoiceCard::keyPressEvent(QKeyEvent* event) {
  // The keyboard equivalent of a click, with Enter on the keypad included. Returning without the
  // base call leaves the event accepted, so it does not travel on to the parent; other keys take
  // the usual way.
  if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    Q_EMIT clicked();
    return;
  }
  QFrame::keyPressEvent(event);
}

// ---- page --------------------------------------------------------------------

LocalShopSetupPage::LocalShopSetupPage(BusinessApi api, QWidget* parent) : QWidget(parent) {
  setObjectName("local-shop-setup-page");
  // A child widget does not paint its background by default; this makes the page cover what lies
  // behind it.
  setAutoFillBackground(true);
  // The state is a child of the page and is deleted with it.
  state_ = new LocalShopSetupPageState(api, this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  // Title bar: no back arrow, one close button.
  auto* bar = new QWidget(this);
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(20, 10, 12, 10);
  barRow->addWidget(textLabel("Réseau du magasin", bar, 18, true), 1);
  close_ = new QToolButton(bar);
  close_->setObjectName("shopnet-close");
  close_->setText(QStringLiteral("✕"));
  close_->setToolTip("Fermer");
  close_->setAutoRaise(true);
  // The page does not close itself; it passes the wish on as a signal and leaves the closing to
  // whoever listens.
  connect(close_, &QToolButton::clicked, this, &LocalShopSetupPage::closeRequested);
  barRow->addWidget(close_);
  outer->addWidget(bar);

  auto* scroll = new QScrollArea(this);
  // The body follows the width of the view, which lets the wrapped labels break their lines to
  // fit.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget(scroll);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(24, 8, 24, 16);
  column->setSpacing(10);
  scroll->setWidget(body);
  // The scroll area takes the spare height, so both bars stay in place while the form scrolls.
  outer->addWidget(scroll, 1);

  auto* company = textLabel(QString::fromStdString(api.company().name), body, 24, true);
  company->setObjectName("shopnet-company");
  column->addWidget(company);
  column->addWidget(textLabel("Préparation sur cet ordinateur", body, 12, false, true));
  column->addSpacing(6);
  column->addWidget(textLabel("Mode de travail souhaité", body, 15, true));
  auto* modes = new QHBoxLayout;
  modes->setSpacing(12);
  modeCards_ = addCards<ShopWorkMode>(
      modes, body, this, "shopnet-mode-",
      {{ShopWorkMode::online, "☁", "En ligne uniquement", "Les ventes utilisent TavrinoShop en ligne."},
       {ShopWorkMode::local, "⌂", "Local uniquement",
        "Les postes partagent les données du magasin, sans envoi des ventes en ligne."},
       {ShopWorkMode::mixed, "⇄", "Local + en ligne",
        "Ventes dans le magasin. Consultation sur le web après synchronisation."}},
      [this](ShopWorkMode mode) { state_->chooseMode(mode); });
  column->addLayout(modes);

  roleSection_ = new QWidget(body);
  auto* roleColumn = new QVBoxLayout(roleSection_);
  roleColumn->setContentsMargins(0, 6, 0, 0);
  roleColumn->setSpacing(10);
  roleColumn->addWidget(textLabel("Rôle de cet ordinateur", roleSection_, 15, true));
  auto* roles = new QHBoxLayout;
  roles->setSpacing(12);
  roleCards_ = addCards<ShopComputerRole>(
      roles, roleSection_, this, "shopnet-role-",
      {{ShopComputerRole::host, "▣", "Héberger le magasin",
        "Ce PC conserve les données communes. TavrinoShop doit rester ouvert."},
       {ShopComputerRole::join, "⇢", "Rejoindre le magasin",
        "Ce PC se connecte au serveur du magasin par Wi-Fi ou câble."}},
      [this](ShopComputerRole role) { state_->chooseRole(role); });
  roleColumn->addLayout(roles);
  // Placed inside the role section, so hiding that section hides the address too, even when the
  // role is still "join".
  addressSection_ = new QWidget(roleSection_);
  auto* addressColumn = new QVBoxLayout(addressSection_);
  addressColumn->setContentsMargins(0, 4, 0, 0);
  addressColumn->addWidget(textLabel("Adresse du PC serveur", addressSection_, 13, true));
  address_ = new QLineEdit(addressSection_);
  address_->setObjectName("shopnet-address");
  address_->setPlaceholderText(local_shop_setup::kExampleAddress);
  address_->setMaximumWidth(520);
  // textEdited fires for typing but not for setText, so refresh() can write the field without
  // sending the text back to the state.
  connect(address_, &QLineEdit::textEdited, this, [this](const QString& text) { state_->setAddress(text.toStdString()); });
  addressColumn->addWidget(address_);
  roleColumn->addWidget(addressSection_);
  column->addWidget(roleSection_);

  auto* note = textLabel(
      "Préparation uniquement : le changement de mode et l’association des postes ne sont pas encore activés. "
      "Les ventes continuent avec la configuration actuelle.",
      body, 13);
  note->setObjectName("shopnet-note");
  // The style is bound to the object name set just above; renaming the label would lose its
  // border.
  note->setStyleSheet(QStringLiteral("QLabel#shopnet-note { border: 1px solid palette(mid); border-radius: 6px;"
                                     " padding: 10px; }"));
  column->addSpacing(4);
  column->addWidget(note);

  checksSection_ = new QWidget(body);
  checksSection_->setObjectName("shopnet-checks");
  auto* checksColumn = new QVBoxLayout(checksSection_);
  checksColumn->setContentsMargins(0, 6, 0, 0);
  checksColumn->setSpacing(8);
  checksColumn->addWidget(textLabel("Vérification de ce poste", checksSection_, 15, true));
  checksColumn->addWidget(textLabel("Ce contrôle porte sur le compte connecté sur ce PC. Il ne valide pas encore le "
                                    "passage en mode partagé.",
                                    checksSection_, 12, false, true));
  // The rows have a layout of their own, so showChecks can empty it without touching the heading
  // and the explanation above.
  checkRows_ = new QVBoxLayout;
  checkRows_->setSpacing(8);
  checksColumn->addLayout(checkRows_);
  column->addWidget(checksSection_);

  // Both lines start empty, and refresh() shows each of them only while it has text.
  error_ = textLabel(QString(), body, 13);
  error_->setObjectName("shopnet-error");
  error_->setStyleSheet(QStringLiteral("color: %1;").arg(kRed));
  notice_ = textLabel(QString(), body, 13);
  notice_->setObjectName("shopnet-notice");
  notice_->setStyleSheet(QStringLiteral("color: %1;").arg(kOk));
  column->addWidget(error_);
  column->addWidget(notice_);
  column->addStretch(1);

  // The bottom bar, aligned right.
  auto* bottom = new QWidget(this);
  auto* bottomRow = new QHBoxLayout(bottom);
  bottomRow->setContentsMargins(24, 10, 24, 14);
  bottomRow->addStretch(1);
  spinner_ = new QProgressBar(bottom);
  spinner_->setObjectName("shopnet-spinner");
  // An empty range turns the bar into an endless busy indicator, as no progress figure is at hand.
  spinner_->setRange(0, 0);
  spinner_->setTextVisible(false);
  spinner_->setFixedSize(48, 6);
  bottomRow->addWidget(spinner_);
  verify_ = new QPushButton("Vérifier ce poste", bottom);
  verify_->setObjectName("shopnet-verify");
  save_ = new QPushButton("Enregistrer la préparation", bottom);
  save_->setObjectName("shopnet-save");
  save_->setDefault(true);
  connect(verify_, &QPushButton::clicked, this, [this] { state_->verify(); });
  connect(save_, &QPushButton::clicked, this, [this] { state_->save(); });
  bottomRow->addWidget(verify_);
  bottomRow->addWidget(save_);
  outer->addWidget(bottom);

  // Connected before the load starts, so that its first change is not missed. The direct refresh()
  // draws the starting state without waiting for a signal.
  connect(state_, &LocalShopSetupPageState::changed, this, &LocalShopSetupPage::refresh);
  refresh();
  state_->load();
}

void LocalShopSetupPage::refresh() {
  const bool busy = state_->busy();
  // Closing is blocked during work, along with the buttons, the cards and the address field.
  close_->setEnabled(!busy);
  verify_->setEnabled(!busy);
  save_->setEnabled(!busy);
  spinner_->setVisible(busy);
  for (auto& [mode, card] : modeCards_) {
    // The mark follows the state, not the click, so at most one card of a row looks chosen, and
    // none if no value matches.
    card->setSelected(mode == state_->mode());
    card->setEnabled(!busy);
  }
  for (auto& [role, card] : roleCards_) {
    card->setSelected(role == state_->role());
    card->setEnabled(!busy);
  }
  // Working online only needs no role for this computer, so the whole section goes away; the role
  // itself is left unchanged in the state.
  roleSection_->setVisible(state_->mode() != ShopWorkMode::online);
  addressSection_->setVisible(state_->role() == ShopComputerRole::join);
  const QString address = QString::fromStdString(state_->address());
  // Writing the same text again would move the cursor to the end, which would disturb typing in
  // the middle of the address, as each keystroke may lead back here.
  if (address_->text() != address) address_->setText(address);
  address_->setEnabled(!busy);
  error_->setText(QString::fromStdString(state_->errorText()));
  error_->setVisible(!state_->errorText().empty());
  notice_->setText(QString::fromStdString(state_->notice()));
  notice_->setVisible(!state_->notice().empty());
  // The rows are rebuilt only when the checks differ from those drawn last, not at each change of
  // the state.
  if (shownChecks_ != state_->checks()) showChecks();
  checksSection_->setVisible(!state_->checks().empty());
}

void LocalShopSetupPage::showChecks() {
  // Remembered first, so that the next refresh() compares against what is drawn here.
  shownChecks_ = state_->checks();
  // takeAt gives null once the layout is empty, which ends the loop. It also hands over the item,
  // and deleting that does not delete its widget, so both are released here, the widget when
  // control returns to the event loop.
  while (QLayoutItem* item = checkRows_->takeAt(0)) {
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  for (const LocalShopCheck& check : shownChecks_) {
    auto* row = new QWidget(checksSection_);
    row->setObjectName("shopnet-check");
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    auto* sign = textLabel(check.ok ? QStringLiteral("✔") : QStringLiteral("⚠"), row, 16, true);
    // The object name tells a passed check from a blocked one without relying on the sign or its
    // colour.
    sign->setObjectName(check.ok ? "shopnet-check-ok" : "shopnet-check-blocked");
    sign->setStyleSheet(QStringLiteral("color: %1;").arg(check.ok ? kOk : kAmber));
    // The sign stays beside the first line when the text wraps, and its fixed width lines up the
    // texts of all rows.
    sign->setAlignment(Qt::AlignTop);
    sign->setFixedWidth(22);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(textLabel(QString::fromStdString(check.label), row, 13, true));
    texts->addWidget(textLabel(QString::fromStdString(check.text), row, 13));
    line->addWidget(sign);
    line->addLayout(texts, 1);
    checkRows_->addWidget(row);
  }
}
