/*
 * Shows the closure page as one scrolling column built from the current inputs: toolbar, register
 * list, side cards, overview and the painted report. Nothing is patched in place: new inputs, a
 * crossed width threshold or a toggle of the print menu makes build() create a whole new column
 * and drop the old one. What must outlive a rebuild, such as the open menu and the measured
 * heights, is held in state_. On wide views measure() records where the side cards stand and
 * follow() slides them along with the scroll bar. User choices leave through the callbacks in
 * actions_.
 */
#include "app/cash/windows_closure_workspace.h"

#include "app/cash/cash_json.h"
#include "app/cash/cash_labels.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/cash/cash_page_state.h"
#include "app/printing/closure_ticket.h"
#include "app/ui/business_widgets.h"
#include "app/ui/shell_icons.h"
#include "app/ui/shell_palette.h"

namespace windows_closure_workspace {

// The match is exact and on the ticket's displayed French label, so a row whose first cell is
// worded otherwise opens no details. An empty result means "not clickable".
QString detailKind(const QString& firstText) {
  if (firstText == "Sortie de caisse") return "expenses";
  if (firstText == "Dépôt client") return "deposits";
  if (firstText == "Transaction") return "transactions";
  return {};
}

// Relative widths for a row's cells, to be divided by their sum: three cells give 37, 26 and 37 of
// 100, four give 1 of 4 each. The result has at least one entry, even for a count of zero.
std::vector<int> shares(int count) {
  if (count == 3) return {37, 26, 37};
  if (count == 2) return {50, 50};
  if (count <= 1) return {100};
  return std::vector<int>(count, 1);
}

}  // namespace windows_closure_workspace

using namespace windows_closure_workspace;

namespace {

// A register whose "fin" equals this value is treated as still open.
constexpr const char* kOpenEnd = "0000-00-00 00:00:00";
constexpr const char* kHint = "Vérifiez les encaissements, dépenses et écarts avant de clôturer.";

using cash_json::list;
using cash_json::member;
using cash_json::text;

QLabel* label(const QString& content, int size = 13, bool bold = false, QWidget* parent = nullptr) {
  return cash_labels::line(content, size, bold, parent);
}

QFrame* card(QWidget* parent = nullptr) {
  auto* frame = new QFrame(parent);
  frame->setObjectName("closureCard");
  frame->setFrameShape(QFrame::StyledPanel);
  frame->setMinimumHeight(84);
  return frame;
}

// The ticket's rows painted in one widget: one line per row, its cells side
// by side, the three detail rows clickable.
class ReportTable : public QWidget {
 public:
  // Row tops are summed once here, as the rows do not change during the widget's life. The first
  // three rows start at 0, 44 and 82, since the first two are 44 and 38 pixels high. The sum is
  // also the widget's minimum height and its size hint.
  ReportTable(Json rows, bool enabled, std::function<void(QString, QString)> open, QWidget* parent)
      : QWidget(parent), rows_(std::move(rows)), enabled_(enabled), open_(std::move(open)) {
    setObjectName("closureReportTable");
    int y = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      tops_.push_back(y);
      y += heightOf(i);
    }
    total_ = y;
    setMinimumHeight(total_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(true);
  }
  QSize sizeHint() const override { return {600, total_}; }
  // A row owns its top pixel but not the one where the next row starts, so y = 44 is row 1. Below
  // the last row, or with no rows, the result is -1.
  int rowAt(int y) const {
    for (std::size_t i = 0; i < tops_.size(); ++i) {
      if (y >= tops_[i] && y < tops_[i] + heightOf(i)) return static_cast<int>(i);
    }
    return -1;
  }
  // The detail kind of a row, empty when it opens none.
  QString kindOf(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
    const Json& texts = list(rows_[row], "texts");
    return texts.empty() ? QString() : detailKind(text(texts[0]));
  }
  int rowCount() const { return static_cast<int>(rows_.size()); }
  // The row must exist: there is no range check here, and activate() calls this only after
  // kindOf() has found a kind for the row.
  QString firstText(int row) const {
    const Json& texts = list(rows_[row], "texts");
    return texts.empty() ? QString() : text(texts[0]);
  }
  // Clicks a row as the user would (for the view's tests).
  void activate(int row) {
    const QString kind = kindOf(row);
    if (!kind.isEmpty() && enabled_ && open_) open_(kind, firstText(row));
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override { activate(rowAt(event->position().toPoint().y())); }
  void mouseMoveEvent(QMouseEvent* event) override {
    // Same three conditions as activate(), so the hand cursor shows exactly where a click would
    // open details.
    const bool link = enabled_ && open_ && !kindOf(rowAt(event->position().toPoint().y())).isEmpty();
    setCursor(link ? Qt::PointingHandCursor : Qt::ArrowCursor);
  }
  void paintEvent(QPaintEvent* event) override {
    QPainter p(this);
    const bool dark = shell_palette::dark(this);
    const QColor ink = shell_palette::onSurface(this);
    const QColor line = shell_palette::outline(this);
    const QRect visible = event->rect();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      const int top = tops_[i];
      const int h = heightOf(i);
      // Only rows touching the exposed area are painted; tops_ gives their place without going
      // through the skipped ones.
      if (top + h < visible.top() || top > visible.bottom()) continue;
      const Json& row = rows_[i];
      const bool article = member(row, "article") == Json(true);
      QColor background;
      QColor colour = ink;
      QFont f = font();
      // The first two rows are styled by position alone, as title and dark band, and heightOf()
      // gives them fixed heights by the same indexes. From the third row on, the background
      // alternates with the parity of the index.
      if (i == 0) {
        background = dark ? QColor("#243044") : QColor("#eef3fa");
        f.setPixelSize(24);
        f.setWeight(QFont::Black);
      } else if (i == 1) {
        background = QColor("#1f2937");
        colour = Qt::white;
        f.setPixelSize(18);
        f.setWeight(QFont::Black);
      } else {
        background = (i % 2 == 0) ? (dark ? QColor("#1b2230") : QColor("#ffffff")) : (dark ? QColor("#222b3a") : QColor("#f3f5f8"));
        f.setPixelSize(article ? 13 : 16);
        f.setBold(member(row, "bold") == Json(true));
      }
      p.fillRect(QRect(0, top, width(), h), background);
      p.setPen(line);
      p.drawLine(0, top + h - 1, width(), top + h - 1);
      const Json& texts = list(row, "texts");
      const int n = static_cast<int>(texts.size());
      const std::vector<int> parts = shares(n);
      int sum = 0;
      for (int s : parts) sum += s;
      const int inset = article ? 8 : 14;
      const int inner = width() - 2 * inset;
      int x = inset;
      const bool centre = member(row, "center") == Json(true);
      const bool cashRow = n > 0 && text(texts[0]).startsWith("Cash ");
      for (int c = 0; c < n; ++c) {
        // A cell gets its share of the width left between the insets. A plain row 628 wide has 600
        // inside, so three cells take 222, 156 and 222. The min() and max() keep the index in
        // range and the divisor above zero.
        const int w = inner * parts[std::min<std::size_t>(c, parts.size() - 1)] / std::max(sum, 1);
        QString cell = text(texts[c]);
        // The suffix exists only in the painted text. kindOf() and firstText() read the row's own
        // text, so the match in detailKind() and the title handed to open_ stay unchanged.
        if (open_ && c == 0 && (cell == "Sortie de caisse" || cell == "Dépôt client")) cell += "  Détails";
        QFont cf = f;
        cf.setItalic(cashRow && c > 0);
        p.setFont(cf);
        p.setPen(colour);
        Qt::Alignment align = Qt::AlignVCenter;
        if (centre) {
          align |= Qt::AlignHCenter;
        } else if (n >= 2 && c == n - 1) {
          align |= Qt::AlignRight;
        } else {
          align |= Qt::AlignLeft;
        }
        const QRect box(x, top, w, h);
        p.drawText(box, align, QFontMetrics(cf).elidedText(cell, Qt::ElideRight, w));
        x += w;
      }
    }
  }

 private:
  // The constructor, rowAt() and paintEvent() all rely on this height, so it must depend on
  // nothing but the row's content. A plain row holding a cell of two lines is 32 + 20 = 52 high,
  // an article row 24 + 16 = 40.
  int heightOf(std::size_t i) const {
    if (i == 0) return 44;
    if (i == 1) return 38;
    // A cell of several lines ("600.00 HTG" over "US 0.00") makes its row
    // taller instead of spilling over the next one.
    int lines = 1;
    for (const Json& cell : list(rows_[i], "texts")) lines = std::max(lines, static_cast<int>(text(cell).count('\n')) + 1);
    const bool article = member(rows_[i], "article") == Json(true);
    return (article ? 24 : 32) + (lines - 1) * (article ? 16 : 20);
  }
  Json rows_;
  bool enabled_;
  std::function<void(QString, QString)> open_;
  std::vector<int> tops_;
  int total_ = 0;
};

}  // namespace

// The first build() runs without a reply and shows the loading line until setInputs() brings one.
WindowsClosureWorkspace::WindowsClosureWorkspace(WindowsClosureWorkspaceActions actions, QWidget* parent)
    : QScrollArea(parent), actions_(std::move(actions)) {
  setObjectName("closureWorkspace");
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { follow(); });
  build();
}

// Records the side cards' top within the column and the height of the content beside them. It
// returns at once in the narrow layout, where side_ and content_ stay null. The geometry must be
// settled first, which is why callers go through a zero timer.
void WindowsClosureWorkspace::measure() {
  if (!side_ || !content_ || !widget()) return;
  const double top = side_->mapTo(widget(), QPoint(0, 0)).y();
  const double height = content_->height();
  bool moved = false;
  // Only a real move is stored, so that a frame does not chase its own shift.
  if (std::abs(top - state_.sideTop) > 0.5) {
    state_.sideTop = top;
    moved = true;
  }
  if (std::abs(height - state_.contentHeight) > 0.5) {
    state_.contentHeight = height;
    moved = true;
  }
  if (moved) follow();
}

// Moves the side cards by the top margin inside side_, so the top of side_ that measure() reads
// does not move with them. With sideTop 100 and the bar at 500, the wanted shift is 500 - 100 + 92
// = 492.
void WindowsClosureWorkspace::follow() {
  if (!side_) return;
  // The side box is stretched to the content's height to give the cards room to slide. Zero means
  // that nothing has been measured yet.
  if (state_.contentHeight > 0) side_->setFixedHeight(static_cast<int>(state_.contentHeight));
  int shift = 0;
  if (state_.sideTop > 0) shift = std::max(0, static_cast<int>(verticalScrollBar()->value() - state_.sideTop + 92));
  // The size hint includes the margin set by the previous call, so that margin is taken off to get
  // the height of the cards alone.
  const int natural = side_->layout()->sizeHint().height() - side_->layout()->contentsMargins().top();
  const int room = side_->height() - natural;
  // The shift stops where the cards would pass the end of the content: in a box 800 high, cards of
  // 400 move 400 at most, even if 492 was wanted. Cards taller than the box do not move.
  shift = std::min(shift, std::max(0, room));
  side_->layout()->setContentsMargins(0, shift, 0, 0);
}

void WindowsClosureWorkspace::setInputs(WindowsClosureWorkspaceInputs inputs) {
  inputs_ = std::move(inputs);
  build();
}

// Each width threshold used by the builders sets its own bit, so crossing any one of them changes
// the value: 700 gives 0, 740 gives 8, 800 gives 10, 1000 gives 11 and 1300 gives 15. A new
// breakpoint in a builder needs its own bit here, or a resize across it will not rebuild.
int WindowsClosureWorkspace::widthClass() const {
  const int w = viewport()->width();
  return (w > 1200 ? 4 : 0) + (w > 760 ? 2 : 0) + (w >= 950 ? 1 : 0) + (w >= 730 ? 8 : 0);
}

// Within one width class the widgets stay and only the measures are renewed, after the layouts
// have taken the new size.
void WindowsClosureWorkspace::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  if (widthClass() != builtClass_) {
    build();
  } else {
    QTimer::singleShot(0, this, [this] { measure(); });
  }
}

void WindowsClosureWorkspace::build() {
  // Noted before anything else, so that a resize arriving while the column is replaced compares
  // with the class being built and does not start another build.
  builtClass_ = widthClass();
  // Both pointers lead into the old column. They stay null unless the wide branch below sets them
  // again, which switches off measure() and follow() in narrow layouts.
  side_ = nullptr;
  content_ = nullptr;
  // Read before the old column is taken out, so that the same position can be asked for once the
  // new one is in place.
  const int scroll = verticalScrollBar() ? verticalScrollBar()->value() : 0;
  auto* column = new QWidget;
  column->setObjectName("closureColumn");
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(16, 14, 16, 20);
  layout->setSpacing(14);
  layout->addWidget(toolbar());
  const Json options = inputs_.reply ? member(*inputs_.reply, "options") : Json();
  const bool hasReport = inputs_.reply && member(*inputs_.reply, "report").is_object();
  // The register list does not depend on a report: the user picks a closed register there to get
  // one.
  if (inputs_.reply && member(options, "register_mode") == Json(true)) layout->addWidget(registers());
  if (!hasReport) {
    QString line = "Chargement du bilan…";
    // When both modes are on, the transfer explanation wins over the invitation to pick a
    // register.
    if (member(options, "transfer_mode") == Json(true)) {
      line = "Le rapport standard est masqué par le réglage « Forme transfert », comme sur le site.";
    } else if (member(options, "register_mode") == Json(true)) {
      line = "Sélectionnez une caisse fermée pour afficher sa période.";
    }
    auto* l = label(line, 14);
    l->setObjectName("closureEmptyLine");
    layout->addWidget(l);
  } else {
    const int w = viewport()->width();
    if (w > 1200) {
      auto* row = new QHBoxLayout;
      row->setSpacing(14);
      side_ = sideCards(true);
      content_ = content();
      row->addWidget(side_, 0, Qt::AlignTop);
      row->addWidget(content_, 1, Qt::AlignTop);
      layout->addLayout(row);
    } else {
      layout->addWidget(sideCards(false));
      layout->addWidget(content());
    }
  }
  layout->addStretch(1);
  // A control of the old column may be the one whose signal led here: it
  // goes once its event is over.
  if (QWidget* old = takeWidget()) {
    old->hide();
    old->deleteLater();
  }
  setWidget(column);
  if (verticalScrollBar()) verticalScrollBar()->setValue(scroll);
  // Measured once the new column has its geometry.
  QTimer::singleShot(0, this, [this] { measure(); });
}

QWidget* WindowsClosureWorkspace::toolbar() {
  auto* bar = new QWidget;
  bar->setObjectName("closureToolbar");
  const Json options = inputs_.reply ? member(*inputs_.reply, "options") : Json();
  auto* hint = label(QString::fromUtf8(kHint), 13);
  hint->setObjectName("closureHint");
  // Only an explicit false removes the filters. While no reply has come, or when the option is
  // missing, the day and agent controls are shown.
  if (member(options, "can_filter") == Json(false)) {
    auto* only = new QVBoxLayout(bar);
    only->setContentsMargins(0, 0, 0, 0);
    only->addWidget(hint);
    return bar;
  }
  auto* dayButton = new QPushButton(inputs_.day.toString("MM/dd/yyyy"));
  dayButton->setIcon(shell_icons::icon("calendar_month", shell_palette::onSurface(this), 18));
  dayButton->setObjectName("closureDay");
  dayButton->setToolTip("Journée");
  dayButton->setEnabled(!inputs_.loading);
  connect(dayButton, &QPushButton::clicked, this, [this] {
    if (actions_.period) actions_.period();
  });
  auto* agents = new QComboBox;
  agents->setObjectName("closureAgent");
  agents->setToolTip("Caisse ou responsable");
  agents->addItem("Toutes les caisses", QString());
  const Json& listed = inputs_.reply ? list(*inputs_.reply, "agents") : list(Json(), "agents");
  bool known = inputs_.agent.isEmpty();
  for (const Json& agent : listed) known |= text(member(agent, "email")) == inputs_.agent;
  // An agent in force but absent from the reply's list is added under its own address. Without
  // this, findData() would return -1 and the box would fall back to "Toutes les caisses" although
  // the filter still applies.
  if (!known) agents->addItem(inputs_.agent, inputs_.agent);
  for (const Json& agent : listed) {
    agents->addItem(text(member(agent, "nom")) + " " + text(member(agent, "prenom")), text(member(agent, "email")));
  }
  agents->setCurrentIndex(std::max(0, agents->findData(inputs_.agent)));
  agents->setEnabled(!inputs_.loading);
  // activated is emitted for the user's choice only, so the setCurrentIndex() above does not ask
  // for a new report.
  connect(agents, qOverload<int>(&QComboBox::activated), this, [this, agents](int index) {
    if (actions_.chooseAgent) actions_.chooseAgent(agents->itemData(index).toString());
  });
  const int w = viewport()->width();
  if (w >= 730) {
    dayButton->setFixedWidth(240);
    agents->setFixedWidth(360);
  }
  if (w >= 950) {
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(dayButton);
    row->addWidget(agents);
    row->addWidget(hint, 1);
  } else {
    auto* lines = new QVBoxLayout(bar);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->addWidget(dayButton);
    row->addWidget(agents);
    if (w >= 730) row->addStretch(1);
    if (w < 730) {
      lines->addWidget(dayButton);
      lines->addWidget(agents);
      // Deleting a layout frees its items but not the widgets; the button and the box already
      // belong to bar through lines.
      delete row;
    } else {
      lines->addLayout(row);
    }
    lines->addWidget(hint);
  }
  return bar;
}

// Requires a reply, which build() checks before the call. An open register gets a "Fermer" button
// only if its id is also in the reply's "open" list. Five columns hold text and the sixth is left
// for that button.
QWidget* WindowsClosureWorkspace::registers() {
  const Json& reply = *inputs_.reply;
  const Json& rows = list(reply, "registers");
  auto* table = new QTableWidget(static_cast<int>(rows.size()), 6);
  table->setObjectName("closureRegisters");
  table->setHorizontalHeaderLabels({"Ouverture", "Fermeture", "Numéro", "Auteur", "Fermée par", "Actions"});
  table->verticalHeader()->hide();
  table->horizontalHeader()->setFixedHeight(36);
  table->horizontalHeader()->setStretchLastSection(true);
  table->verticalHeader()->setDefaultSectionSize(46);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  table->setEnabled(true);
  const Json& selected = member(member(reply, "selected_register"), "id");
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const Json& row = rows[r];
    const bool open = member(row, "fin") == Json(kOpenEnd);
    bool closable = false;
    if (open) {
      for (const Json& o : list(reply, "open")) closable |= text(member(o, "id")) == text(member(row, "id"));
    }
    const QStringList cells = {text(member(row, "debut")), open ? QString("Ouverte") : text(member(row, "fin")),
                               "Caisse #" + text(member(row, "caisse")), text(member(row, "agentouverture")),
                               text(member(row, "agentfin"))};
    for (int c = 0; c < cells.size(); ++c) table->setItem(r, c, new QTableWidgetItem(cells[c]));
    if (closable) {
      auto* close = new QPushButton("Fermer");
      close->setObjectName("closureClose");
      close->setEnabled(!inputs_.loading);
      // row refers into the reply held by inputs_, which setInputs() replaces, so the handler
      // keeps a copy of its own. copyRows below serves the same purpose for the cell clicks.
      Json copy = row;
      connect(close, &QPushButton::clicked, this, [this, copy] {
        if (actions_.close) actions_.close(copy);
      });
      table->setCellWidget(r, 5, close);
    }
    if (!selected.is_null() && text(selected) == text(member(row, "id"))) table->selectRow(r);
  }
  Json copyRows = rows;
  // cellClicked comes from the mouse, so the selectRow() above does not choose a register again on
  // each rebuild.
  connect(table, &QTableWidget::cellClicked, this, [this, copyRows](int r, int) {
    if (inputs_.loading || !actions_.chooseRegister || r < 0 || r >= static_cast<int>(copyRows.size())) return;
    actions_.chooseRegister(copyRows[r]);
  });
  table->resizeColumnsToContents();
  // The table is made tall enough for all its rows, leaving vertical scrolling to the page: three
  // registers give 36 + 138 + 4 + 14 = 192, none gives 40.
  table->setFixedHeight(36 + 46 * static_cast<int>(rows.size()) + 4 + (rows.empty() ? 0 : 14));
  return table;
}

// Builds the unfinished, loss and print cards from a reply that must be present. As the side
// column they are stacked at a fixed width of 280; otherwise they share a row above 760 pixels and
// are stacked below that, up to 760 included.
QWidget* WindowsClosureWorkspace::sideCards(bool column) {
  const Json& reply = *inputs_.reply;
  const bool enabled = !inputs_.loading;
  const QString currency = member(reply, "currency").is_null() ? QString("GDES") : text(member(reply, "currency"));
  std::map<QString, Json> totals;
  // Totals are looked up by their label, and the last one wins if a label comes twice. A missing
  // loss total becomes an empty object, so the card is still shown.
  for (const Json& t : list(member(reply, "report"), "totals")) totals[text(member(t, "label"))] = t;
  const Json loss = totals.count("Pertes après fermeture") ? totals["Pertes après fermeture"] : Json::object();

  auto* box = new QWidget;
  box->setObjectName("closureSideCards");
  QBoxLayout* layout = nullptr;
  if (column || viewport()->width() <= 760) {
    layout = new QVBoxLayout(box);
  } else {
    layout = new QHBoxLayout(box);
  }
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(14);
  if (column) box->setFixedWidth(280);

  const Json& unfinishedValue = member(reply, "unfinished");
  const QString unfinished = unfinishedValue.is_null() ? QString("0") : text(unfinishedValue);
  auto* sheets = card();
  sheets->setObjectName("closureUnfinished");
  auto* sl = new QVBoxLayout(sheets);
  const bool warn = business_api::number(unfinishedValue) > 0;
  auto* symbol = label(warn ? "⚠" : "✔", 18, true);
  symbol->setObjectName("closureUnfinishedSymbol");
  symbol->setStyleSheet(QString("color: %1;").arg(warn ? "#d97706" : "#16a34a"));
  symbol->setProperty("amber", warn);
  sl->addWidget(symbol);
  sl->addWidget(label(unfinished + " fiche(s) non fermée(s)", 15, true));
  sl->addWidget(label("Contrôlez les fiches avant la clôture.", 12));
  const int grow = column ? 0 : 1;  // in the column the cards keep their height
  layout->addWidget(sheets, grow);

  auto* lossCard = card();
  lossCard->setObjectName("closureLossCard");
  auto* ll = new QVBoxLayout(lossCard);
  ll->addWidget(label("PERTE APRÈS FERMETURE", 12, true));
  ll->addWidget(label(cash_page::money(member(loss, "base")) + " " + currency, 18, true));
  ll->addWidget(label("US " + cash_page::money(member(loss, "usd")), 12));
  layout->addWidget(lossCard, grow);

  auto* printCard = card();
  auto* pl = new QVBoxLayout(printCard);
  auto* print = new QPushButton("Imprimer");
  print->setObjectName("closurePrint");
  print->setEnabled(enabled);
  connect(print, &QPushButton::clicked, this, [this] {
    // The menu is opened by rebuilding the page, so its flag lives in state_ and not in a widget.
    // The clicked button belongs to the column being replaced, which build() deletes only later.
    state_.printMenuOpen = !state_.printMenuOpen;
    build();
  });
  pl->addWidget(print);
  if (state_.printMenuOpen) {
    const struct {
      const char* name;
      const char* text;
    } entries[] = {{"closurePrintWith", "Avec fiche"}, {"closurePrintWithout", "Sans fiche"},
                   {"closurePrintTransactions", "Transaction"}};
    for (const auto& entry : entries) {
      // The transactions list needs the detail lists; without them the entry is left out.
      if (!actions_.details && QByteArray(entry.name) == "closurePrintTransactions") continue;
      auto* b = new QPushButton(QString::fromUtf8(entry.text));
      b->setObjectName(entry.name);
      b->setEnabled(enabled);
      const QString name = entry.name;
      connect(b, &QPushButton::clicked, this, [this, name] {
        if (name == "closurePrintTransactions") {
          if (actions_.details) actions_.details("transactions", "Transactions");
        } else if (actions_.print) {
          // "Avec fiche" passes true and "Sans fiche" false; the third entry was handled above and
          // opens the detail list instead of printing.
          actions_.print(name == "closurePrintWith");
        }
      });
      pl->addWidget(b);
    }
  }
  layout->addWidget(printCard, grow);
  if (column) layout->addStretch(1);
  return box;
}

QWidget* WindowsClosureWorkspace::content() {
  const Json& reply = *inputs_.reply;
  auto* box = new QWidget;
  box->setObjectName("closureContent");
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  layout->addWidget(overview());
  layout->addWidget(label("RAPPORT DE CONTRÔLE", 12, true));
  layout->addWidget(label("Récapitulatif de la journée", 18, true));
  if (viewport()->width() > 760) {
    layout->addWidget(label("Les détails ci-dessous correspondent à la fiche officielle d’impression.", 13));
  }
  // The notice tells the reader that these figures were recalculated from the entries as they are
  // now, so it appears only when the reply says so with a literal true.
  if (member(reply, "reconstructed") == Json(true)) {
    auto* l = label("Bilan recalculé sur la période de cette caisse, selon les écritures actuellement enregistrées.", 13);
    l->setObjectName("closureReconstructed");
    layout->addWidget(l);
  }
  layout->addWidget(reportTable());
  auto* mail = new QPushButton("Envoyer par e-mail");
  mail->setObjectName("closureMail");
  mail->setEnabled(!inputs_.loading);
  connect(mail, &QPushButton::clicked, this, [this] {
    if (actions_.sendMail) actions_.sendMail();
  });
  layout->addWidget(mail, 0, Qt::AlignLeft);
  return box;
}

QWidget* WindowsClosureWorkspace::overview() {
  const Json& reply = *inputs_.reply;
  const QString currency = member(reply, "currency").is_null() ? QString("GDES") : text(member(reply, "currency"));
  std::map<QString, Json> totals;
  for (const Json& t : list(member(reply, "report"), "totals")) totals[text(member(t, "label"))] = t;
  // An absent total gives an empty object, so a report lacking one still fills all four cards.
  auto total = [&](const char* name) { return totals.count(name) ? totals[name] : Json::object(); };
  const Json& unfinished = member(reply, "unfinished");
  struct Card {
    QString label, value, caption;
  };
  const Card cards[] = {
      {"FICHES OUVERTES", unfinished.is_null() ? QString("0") : text(unfinished), "À CONTRÔLER AVANT CLÔTURE"},
      {"FOND DE CAISSE", cash_page::money(member(total("Fond de caisse"), "base")) + " " + currency,
       "US " + cash_page::money(member(total("Fond de caisse"), "usd"))},
      {"SORTIES DE CAISSE", cash_page::money(member(total("Dépenses"), "base")) + " " + currency,
       "US " + cash_page::money(member(total("Dépenses"), "usd"))},
      {"ÉCART APRÈS FERMETURE", cash_page::money(member(total("Pertes après fermeture"), "base")) + " " + currency,
       "US " + cash_page::money(member(total("Pertes après fermeture"), "usd"))},
  };
  const int w = viewport()->width();
  const int perRow = w > 1200 ? 4 : (w > 760 ? 2 : 1);
  auto* box = new QWidget;
  box->setObjectName("closureOverview");
  auto* grid = new QGridLayout(box);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(10);
  for (int i = 0; i < 4; ++i) {
    auto* c = card();
    c->setObjectName(QString("closureOverviewCard%1").arg(i));
    auto* l = new QVBoxLayout(c);
    l->addWidget(label(cards[i].label, 12, true));
    auto* value = label(cards[i].value, 20, true);
    value->setObjectName("closureOverviewValue");
    l->addWidget(value);
    l->addWidget(label(cards[i].caption.toUpper(), 11));
    // Cards fill the grid row by row: with two per row, card 3 lands in row 1, column 1; with four
    // per row, in row 0, column 3.
    grid->addWidget(c, i / perRow, i % perRow);
  }
  for (int c = 0; c < perRow; ++c) grid->setColumnStretch(c, 1);
  return box;
}

// Turns the reply into ticket rows and hands them to the painted table. The reply is copied first,
// because "details" is set for the ticket only and must not appear in the inputs.
QWidget* WindowsClosureWorkspace::reportTable() {
  Json document = *inputs_.reply;
  document["details"] = true;
  Json rows = Json::array();
  try {
    rows = closure_ticket::closureTicketRows(document);
  } catch (const std::invalid_argument&) {
    // A report without totals has no ticket to show.
  }
  const bool enabled = !inputs_.loading && member(*inputs_.reply, "report").is_object();
  // If no details callback was given, the table receives an empty function, and then shows neither
  // the "Détails" suffix nor the hand cursor and ignores clicks. The table has no parent yet; the
  // layout it is added to in content() provides one.
  return new ReportTable(std::move(rows), enabled, actions_.details, nullptr);
}
