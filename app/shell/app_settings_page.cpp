/*
 * Shows one of two settings pages, chosen once in the constructor. With a gateway, the page is a
 * bare frame around the company settings widget that the workspace_pages registry builds. Without
 * one, it lists a single printer entry: paint() colours it at construction and again at each theme
 * change, and a click runs openPrinterSettings(), which gets a fresh page from the same registry
 * and pushes it on the navigator or opens it as a window.
 */
#include "app/shell/app_settings_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/page_navigator.h"
#include "app/ui/shell_icons.h"
#include "app/ui/shell_palette.h"
#include "app/ui/windows_theme_controller.h"
#include "app/shell/workspace_pages.h"

namespace {
// The list entry: icon, two lines and a chevron. Its height comes from its
// own row, not from the application's icon-button rule.
class EntryButton : public QToolButton {
 public:
  using QToolButton::QToolButton;
  // QToolButton measures its own icon and text and knows nothing of a layout placed inside it.
  // This button has neither, so without the override it would be too small for its two lines.
  QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QToolButton::sizeHint(); }
  QSize minimumSizeHint() const override { return sizeHint(); }
};
}  // namespace

AppSettingsPage::AppSettingsPage(std::optional<BusinessApi> api, QWidget* parent) : QWidget(parent) {
  setObjectName("app-settings-page");
  auto* column = new QVBoxLayout(this);
  // This branch returns before the printer entry is built, so printer_ and its labels stay null
  // and no theme connection is made. A registry that gives no page leaves the column empty.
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

  auto* entry = new EntryButton(this);
  entry->setObjectName("app-settings-printer");
  entry->setCursor(Qt::PointingHandCursor);
  // The entry widens with the page up to 720 px, while its height stays at the size hint, that is
  // the height of its row.
  entry->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  entry->setMaximumWidth(720);
  auto* row = new QHBoxLayout(entry);
  row->setContentsMargins(16, 12, 16, 12);
  row->setSpacing(14);
  printerIcon_ = new QLabel(entry);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  printerName_ = new QLabel("Imprimante Bluetooth", entry);
  printerName_->setObjectName("app-settings-printer-name");
  QFont bold = printerName_->font();
  bold.setBold(true);
  printerName_->setFont(bold);
  printerSubtitle_ = new QLabel("Largeur du papier : 58 ou 80 mm", entry);
  printerSubtitle_->setObjectName("app-settings-printer-subtitle");
  texts->addWidget(printerName_);
  texts->addWidget(printerSubtitle_);
  chevron_ = new QLabel(entry);
  // The labels cover most of the button. Letting mouse events through them means that a click on
  // the text or the chevron still reaches the button.
  for (QLabel* label : {printerIcon_, printerName_, printerSubtitle_, chevron_}) {
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  row->addWidget(printerIcon_);
  row->addLayout(texts, 1);
  row->addWidget(chevron_);
  printer_ = entry;
  connect(entry, &QToolButton::clicked, this, &AppSettingsPage::openPrinterSettings);
  column->addWidget(entry);
  column->addStretch(1);
  paint();
  // The entry's colours come from the appearance; they follow its changes.
  connect(&WindowsThemeController::instance(), &WindowsThemeController::modeChanged, this, &AppSettingsPage::paint);
}

// Needs the labels to exist, hence the call at the end of the constructor. The icons are pixmaps
// drawn in a fixed colour, so a style sheet cannot recolour them and they are made again here.
void AppSettingsPage::paint() {
  if (!printer_) return;
  const QColor ink = shell_palette::onSurface(this);
  const QColor muted = shell_palette::muted(this);
  printer_->setStyleSheet(QString("QToolButton#app-settings-printer{border:1px solid %1;border-radius:6px;background:%2;"
                                  "padding:0px;min-height:0px;}"
                                  "QToolButton#app-settings-printer:hover{border-color:%3;}")
                              .arg(shell_palette::css(shell_palette::outline(this)),
                                   shell_palette::css(shell_palette::surface(this)),
                                   shell_palette::css(shell_palette::primary(this))));
  printerName_->setStyleSheet(QString("color:%1;background:transparent;").arg(shell_palette::css(ink)));
  printerSubtitle_->setStyleSheet(QString("color:%1;background:transparent;").arg(shell_palette::css(muted)));
  printerIcon_->setPixmap(shell_icons::pixmap("printer", shell_palette::primary(this), 24, devicePixelRatioF()));
  chevron_->setPixmap(shell_icons::pixmap("chevron_right", muted, 20, devicePixelRatioF()));
}

// The registry may have no printer page, and then the click does nothing. Inside a navigator the
// page is pushed there; elsewhere it becomes a window that frees itself on closing.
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
