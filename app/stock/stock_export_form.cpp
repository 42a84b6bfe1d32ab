/*
 * Lays out the export form once, then keeps widgets and state in step in one direction. A user's
 * click writes to the StockExportState, whose changed signal runs render, which copies the state
 * back into the widgets. The handlers listen to activated and clicked, which programmatic updates
 * do not emit, so render cannot set off another change. While an export is busy the inputs are
 * disabled and an event filter on the surrounding window holds it open.
 */
#include "app/stock/stock_export_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/stock/stock_window.h"

StockExportForm::StockExportForm(StockActionArgs args, QWidget* parent) : QWidget(parent) {
  setObjectName("stockExportForm");
  state_ = new StockExportState(args.api, args.mode, args.products, this);
  state_->dialogParent = this;
  // The value given to finish becomes the window's result; the stock page synchronises its
  // catalogue again only when that result is true.
  state_->finish = [this](bool changed) { stock_window::closeWith(this, Json(changed)); };

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(24, 20, 24, 20);
  outer->setSpacing(12);
  auto* scroll = new QScrollArea;
  scroll->setObjectName("stockExportScroll");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);

  auto* count = new QLabel(QString::number(state_->count()) +
                           QStringLiteral(" articles correspondent aux filtres actuels."));
  count->setObjectName("stockExportCount");
  count->setWordWrap(true);
  column->addWidget(count);

  // Printing has no file format to choose, so format_ stays null in that mode and render has to
  // test it before use.
  if (state_->mode() != QLatin1String("print")) {
    auto* label = new QLabel(QStringLiteral("Format"));
    label->setStyleSheet("font-weight: 600;");
    column->addWidget(label);
    format_ = new QComboBox;
    format_->setObjectName("stockExportFormat");
    format_->addItem(QStringLiteral("Excel (.xlsx)"), QStringLiteral("xlsx"));
    format_->addItem(QStringLiteral("PDF"), QStringLiteral("pdf"));
    format_->setMaximumWidth(320);
    connect(format_, &QComboBox::activated, this,
            [this](int index) { state_->setFormat(format_->itemData(index).toString()); });
    column->addWidget(format_);
  }

  auto* heading = new QLabel(QStringLiteral("Colonnes à inclure"));
  heading->setObjectName("stockExportColumnsHeading");
  heading->setStyleSheet("font-weight: 700; font-size: 15px;");
  column->addWidget(heading);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(6);
  const auto& all = windows_stock_actions::exportColumns();
  // 210 px per box, as many to a line as the form's width takes.
  const int perLine = 4;
  // Boxes fill the grid row by row: index 5 lands in row 5 / 4 = 1, column 5 % 4 = 1. They are
  // stored in the order of exportColumns(), and render pairs box i with column i, so neither order
  // may change alone.
  for (std::size_t i = 0; i < all.size(); ++i) {
    auto* box = new QCheckBox(QString::fromUtf8(all[i].title));
    box->setObjectName(QStringLiteral("stockExportColumn_") + QString::fromLatin1(all[i].key));
    box->setFixedWidth(210);
    // The key is copied into the handler, which runs long after this loop has ended.
    const QString key = QString::fromLatin1(all[i].key);
    connect(box, &QCheckBox::clicked, this, [this, key](bool on) { state_->setColumn(key, on); });
    grid->addWidget(box, static_cast<int>(i) / perLine, static_cast<int>(i) % perLine);
    columns_.push_back(box);
  }
  // The column after the last box takes the spare width, which keeps the fixed-width boxes
  // together on the left.
  grid->setColumnStretch(perLine, 1);
  column->addLayout(grid);

  grouping_ = new QCheckBox(QStringLiteral("Regrouper par catégorie"));
  grouping_->setObjectName("stockExportGrouping");
  connect(grouping_, &QCheckBox::clicked, this, [this](bool on) { state_->setGrouping(on); });
  column->addWidget(grouping_);
  column->addStretch(1);
  scroll->setWidget(body);
  // The scroll area, its viewport and the body paint no background of their own, so the rounded
  // surface drawn in paintEvent shows through.
  scroll->setStyleSheet("QScrollArea { background: transparent; }");
  scroll->viewport()->setAutoFillBackground(false);
  body->setAutoFillBackground(false);
  outer->addWidget(scroll, 1);

  error_ = new QLabel;
  error_->setObjectName("stockExportError");
  error_->setWordWrap(true);
  error_->setStyleSheet("color: #b3261e; background: #fdecec; border-radius: 8px; padding: 8px 10px;");
  outer->addWidget(error_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  close_ = new QPushButton(QStringLiteral("Fermer"));
  close_->setObjectName("stockExportClose");
  // Closing by hand gives false, meaning that nothing changed and no synchronisation is needed.
  connect(close_, &QPushButton::clicked, this, [this] {
    if (!state_->busy()) stock_window::closeWith(this, Json(false));
  });
  buttons->addWidget(close_);
  run_ = new QPushButton(state_->mode() == QLatin1String("print") ? QStringLiteral("Imprimer")
                                                                   : QStringLiteral("Exporter"));
  run_->setObjectName("stockExportRun");
  run_->setDefault(true);
  connect(run_, &QPushButton::clicked, this, [this] { state_->exportList(); });
  buttons->addWidget(run_);
  outer->addLayout(buttons);

  // The first render is called by hand because the widgets have no checks, error visibility or
  // enabled state from the state object until then.
  connect(state_, &StockExportState::changed, this, &StockExportForm::render);
  render();
}

void StockExportForm::paintEvent(QPaintEvent*) {
  // The surface of the theme in use, inside the stock window's rounded frame.
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 13, 13);
  painter.fillPath(path, palette().color(QPalette::Window));
}

// The window around the form is known for certain only once it is shown, so the filter is
// installed here and not in the constructor. Showing the form again is harmless: Qt moves a filter
// that is already installed instead of adding it twice.
void StockExportForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (QWidget* w = window(); w && w != this) w->installEventFilter(this);
}

bool StockExportForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window() && state_->busy()) {
    // Ignoring the event refuses the close, and returning true keeps it from reaching the window's
    // own handler.
    if (event->type() == QEvent::Close) {
      event->ignore();
      return true;
    }
    // A QDialog treats Escape as a rejection, so the key is swallowed during an export as well.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) return true;
  }
  return QWidget::eventFilter(watched, event);
}

void StockExportForm::render() {
  const bool busy = state_->busy();
  if (format_) {
    // The indexes follow the order of the addItem calls: 1 is PDF, and whatever else the state
    // holds shows as Excel.
    format_->setCurrentIndex(state_->format == QLatin1String("pdf") ? 1 : 0);
    format_->setEnabled(!busy);
  }
  const auto& all = windows_stock_actions::exportColumns();
  for (std::size_t i = 0; i < all.size(); ++i) {
    columns_[i]->setChecked(state_->chosen(QString::fromLatin1(all[i].key)));
    columns_[i]->setEnabled(!busy);
  }
  grouping_->setChecked(state_->grouping);
  grouping_->setEnabled(!busy);
  // Without an error the label is hidden, so its coloured box leaves no empty strip above the
  // buttons.
  error_->setVisible(state_->error().has_value());
  error_->setText(state_->error().value_or(QString()));
  run_->setEnabled(!busy);
  close_->setEnabled(!busy);
}
