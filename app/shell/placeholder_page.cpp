#include "app/shell/placeholder_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/shell/page_navigator.h"
#include "app/shell/shell_icons.h"
#include "app/shell/shell_palette.h"
#include "app/shell/windows_desktop_style.h"

namespace {
bool granted(const Json& rights, const char* name) {
  if (!rights.is_object()) return false;
  auto it = rights.find(name);
  return it != rights.end() && it->is_boolean() && it->get<bool>();
}

QLabel* titleLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName("page-title");
  QFont font = label->font();
  font.setPixelSize(22);
  font.setBold(true);
  label->setFont(font);
  return label;
}
// Says plainly why the page is empty.
QLabel* notYetLabel(QWidget* parent) {
  auto* label = new QLabel(placeholder_page::kNotYetAvailable, parent);
  label->setObjectName("placeholder-note");
  label->setWordWrap(true);
  windows_desktop_style::setTextRole(label, windows_desktop_style::TextRole::Muted);
  return label;
}
}  // namespace

PlaceholderPage::PlaceholderPage(QString title, QWidget* parent) : QWidget(parent), title_(std::move(title)) {
  setObjectName("placeholder-page");
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 20);
  auto* row = new QHBoxLayout;
  back_ = new QToolButton(this);
  back_->setObjectName("page-back");
  back_->setText("Retour");
  back_->setToolTip("Retour");
  back_->setIcon(shell_icons::icon("arrow_back", shell_palette::onSurface(this), 18));
  back_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  back_->setAutoRaise(true);
  back_->hide();
  connect(back_, &QToolButton::clicked, this, [this]() {
    if (auto* navigator = PageNavigator::of(this)) navigator->maybePop();
  });
  row->addWidget(back_);
  row->addWidget(titleLabel(title_, this), 1);
  column->addLayout(row);
  column->addWidget(notYetLabel(this));
  column->addStretch(1);
}

void PlaceholderPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  auto* navigator = PageNavigator::of(this);
  back_->setVisible(navigator && navigator->pages().indexOf(this) > 0);
}

PlaceholderHome::PlaceholderHome(HomeArguments arguments, QWidget* parent)
    : QWidget(parent), arguments_(std::move(arguments)) {
  setObjectName("placeholder-home");
  setAutoFillBackground(true);
  const Json& rights = arguments_.rights;
  const bool services = granted(rights, "services");
  const bool closing = services && (granted(rights, "fermeture") || granted(rights, "parametre"));
  if (services) labels_ << "Services";
  if (granted(rights, "stock")) labels_ << "Stock";
  if (closing) labels_ << "Statistiques";
  if (granted(rights, "parametre")) labels_ << "Paramètres";
  if (granted(rights, "voircalendrier")) labels_ << "Tâches et planning";
  if (services) labels_ << (arguments_.clinic ? "Patients" : "Clients") << "Proforma";
  if (closing) labels_ << "Fermeture";
  labels_ << "Données hors ligne" << "Synchronisation";

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 20);
  column->setSpacing(12);
  column->addWidget(titleLabel("Bonjour, " + arguments_.userName, this));
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  for (const QString& label : labels_) {
    auto* button = new QToolButton(this);
    button->setObjectName("home-go-" + label);
    button->setText(label);
    button->setCursor(Qt::PointingHandCursor);
    connect(button, &QToolButton::clicked, this, [this, label]() { go(label); });
    row->addWidget(button);
  }
  row->addStretch(1);
  column->addLayout(row);
  column->addStretch(1);
}

QStringList PlaceholderHome::labels() const { return labels_; }

void PlaceholderHome::go(QString label) {
  if (arguments_.navigate) arguments_.navigate(std::move(label));
}
