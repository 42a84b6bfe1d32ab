#include "app/shell/app_settings_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/shell/page_navigator.h"
#include "app/shell/shell_icons.h"
#include "app/shell/shell_palette.h"
#include "app/shell/workspace_pages.h"

AppSettingsPage::AppSettingsPage(std::optional<BusinessApi> api, QWidget* parent) : QWidget(parent) {
  setObjectName("app-settings-page");
  auto* column = new QVBoxLayout(this);
  if (api) {
    company_ = true;
    column->setContentsMargins(0, 0, 0, 0);
    if (QWidget* page = workspace_pages::registry().companySettings(*api)) {
      page->setParent(this);
      column->addWidget(page);
    }
    return;
  }
  setAutoFillBackground(true);
  column->setContentsMargins(24, 20, 24, 20);
  column->setSpacing(16);
  auto* title = new QLabel("Paramètres de l’application", this);
  title->setObjectName("page-title");
  QFont font = title->font();
  font.setPixelSize(22);
  font.setBold(true);
  title->setFont(font);
  column->addWidget(title);

  const QColor ink = shell_palette::onSurface(this);
  const QColor muted = shell_palette::muted(this);
  auto* entry = new QToolButton(this);
  entry->setObjectName("app-settings-printer");
  entry->setCursor(Qt::PointingHandCursor);
  entry->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  entry->setMaximumWidth(720);
  entry->setStyleSheet(QString("QToolButton#app-settings-printer{border:1px solid %1;border-radius:6px;background:%2;}"
                               "QToolButton#app-settings-printer:hover{border-color:%3;}")
                           .arg(shell_palette::css(shell_palette::outline(this)),
                                shell_palette::css(shell_palette::surface(this)),
                                shell_palette::css(shell_palette::primary(this))));
  auto* row = new QHBoxLayout(entry);
  row->setContentsMargins(16, 12, 16, 12);
  row->setSpacing(14);
  auto* icon = new QLabel(entry);
  icon->setPixmap(shell_icons::pixmap("printer", shell_palette::primary(this), 24, devicePixelRatioF()));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* name = new QLabel("Imprimante Bluetooth", entry);
  QFont bold = name->font();
  bold.setBold(true);
  name->setFont(bold);
  name->setStyleSheet(QString("color:%1;").arg(shell_palette::css(ink)));
  auto* subtitle = new QLabel("Largeur du papier : 58 ou 80 mm", entry);
  subtitle->setStyleSheet(QString("color:%1;").arg(shell_palette::css(muted)));
  texts->addWidget(name);
  texts->addWidget(subtitle);
  auto* chevron = new QLabel(entry);
  chevron->setPixmap(shell_icons::pixmap("chevron_right", muted, 20, devicePixelRatioF()));
  for (QLabel* label : {icon, name, subtitle, chevron}) label->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(icon);
  row->addLayout(texts, 1);
  row->addWidget(chevron);
  entry->setMinimumHeight(row->sizeHint().height());
  connect(entry, &QToolButton::clicked, this, &AppSettingsPage::openPrinterSettings);
  column->addWidget(entry);
  column->addStretch(1);
}

void AppSettingsPage::openPrinterSettings() {
  QWidget* page = workspace_pages::registry().printerSettings();
  if (!page) return;
  if (auto* navigator = PageNavigator::of(this)) {
    navigator->push(page);
    return;
  }
  // Shown outside any navigator: the printer settings get a window of their own.
  page->setAttribute(Qt::WA_DeleteOnClose);
  page->setWindowTitle("Imprimante Bluetooth");
  page->resize(720, 520);
  page->show();
}
