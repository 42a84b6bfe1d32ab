/*
 * Shows the companies an account can open as a searchable grid of cards and starts the opening of
 * the one tapped. WindowsCompanyListViewState holds the companies, query, filter and recent id;
 * the view's controls change the state, whose changed signal runs refreshBody to sync those
 * controls and rebuild the cards. A tap goes from CompanyCard through the state's select to the
 * open callback, and the id is remembered once that reports success. build must run before restyle
 * and refreshBody, which use its widgets. Colours are written into style sheets, so a palette
 * change repeats those two.
 */
#include "app/shell/windows_company_list_view.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core/channel.h"
#include "app/core/local_store.h"
#include "app/shell/company_list_view.h"
#include "app/ui/shell_icons.h"
#include "app/ui/shell_palette.h"

using namespace company_list_view;

// ---------------------------------------------------------------- state

WindowsCompanyListViewState::WindowsCompanyListViewState(std::vector<Company> companies, std::string identity,
                                                         CompanyOpenCallback open, QObject* parent)
    : QObject(parent), companies_(std::move(companies)), identity_(std::move(identity)), open_(std::move(open)) {}

void WindowsCompanyListViewState::setCompanies(std::vector<Company> companies) {
  companies_ = std::move(companies);
  Q_EMIT changed();
}

void WindowsCompanyListViewState::setQuery(const QString& query) {
  // An unchanged query must not emit, because each changed signal makes the view throw its cards
  // away and build new ones.
  if (query == query_) return;
  query_ = query;
  Q_EMIT changed();
}

// Emits even when the filter stays the same. A click on the chip already active has just unchecked
// it, and the refresh that follows changed is what checks it again.
void WindowsCompanyListViewState::setTypeFilter(const QString& filter) {
  typeFilter_ = filter;
  Q_EMIT changed();
}

// Sets both fields before the single emit, so the view rebuilds once and does not see a half-reset
// state. The text in the search field is emptied later by refreshBody.
void WindowsCompanyListViewState::resetFilters() {
  query_.clear();
  typeFilter_ = "Toutes";
  Q_EMIT changed();
}

// Worked out afresh from the full list at each call. companies_ itself is not narrowed, so lifting
// a filter needs no reload.
std::vector<Company> WindowsCompanyListViewState::visible() const {
  return visibleCompanies(companies_, typeFilter_, query_, recentId_);
}

// Gives each identity its own entry: for the identity u1 the key is desktop.recent-company.v1:u1.
// Changing the prefix would leave ids stored earlier unread.
std::string WindowsCompanyListViewState::storageKey() const { return "desktop.recent-company.v1:" + identity_; }

// The qualified name is needed: inside the class a plain normalize would find this member first
// and call itself without end.
QString WindowsCompanyListViewState::normalize(const QString& text) { return company_list_view::normalize(text); }

// Reads the id stored for this identity and has the view mark that company. With an empty identity
// nothing is read or emitted. A missing value becomes an empty id, which refreshBody takes as no
// recent company.
QCoro::Task<void> WindowsCompanyListViewState::loadRecent() {
  if (identity_.empty()) co_return;
  // The state can be destroyed with its view while the read is pending, so members are touched
  // after the wait only if this pointer still holds.
  QPointer<WindowsCompanyListViewState> self(this);
  std::optional<std::string> stored;
  try {
    stored = co_await local_store::read(storageKey());
  } catch (const ChannelError&) {
    co_return;  // no recent company on this PC, as far as we can tell
  }
  if (!self) co_return;
  self->recentId_ = stored.value_or(std::string());
  Q_EMIT self->changed();
}

// Announces the choice, runs the open callback and remembers the id only if that reports success.
// The company is taken by value because the card passes a reference to its own member, and the
// card may be deleted before the coroutine ends.
QCoro::Task<void> WindowsCompanyListViewState::select(Company company) {
  QPointer<WindowsCompanyListViewState> self(this);
  // Everything the end of the step needs is copied now: a successful opening
  // usually removes this list.
  const std::string key = storageKey();
  const std::string identity = identity_;
  CompanyOpenCallback open = open_;
  Q_EMIT chosen(company);
  // Without a callback the choice is only signalled; no recent id is set or stored.
  if (!open) co_return;
  bool opened = false;
  try {
    opened = co_await open(company);
  } catch (...) {
    opened = false;  // the flow shows its own failures
  }
  if (!opened) co_return;
  if (self) {
    // If the list is still there after the opening, the card gets its recent mark at once, without
    // another read.
    self->recentId_ = company.id;
    Q_EMIT self->changed();
  }
  if (identity.empty()) co_return;
  // Works from the copies alone, so the id is stored even when the list is gone. A ChannelError is
  // dropped here: the company is already open, and only the stored recent id fails to be updated.
  try {
    co_await local_store::write(key, company.id);
  } catch (const ChannelError&) {
  }
}

// ---------------------------------------------------------------- widgets

namespace {

const QColor kRecentBlue(36, 120, 186);


// Puts an icon and a text on a faint wash of the given colour, at alpha 0.07. The optional out
// pointers hand both labels to a caller that has to recolour them later, as restyle does for the
// count pill. The style sheet selects the frame by the name pill, so a renamed frame loses its
// background.
QFrame* makePill(const QString& icon, const QString& text, const QColor& colour, QWidget* parent,
                 QLabel** textOut = nullptr, QLabel** iconOut = nullptr) {
  auto* pill = new QFrame(parent);
  pill->setObjectName("pill");
  QColor back = colour;
  back.setAlphaF(0.07);
  pill->setStyleSheet(QString("QFrame#pill{background:%1;border-radius:4px;} QLabel{background:transparent;}")
                          .arg(shell_palette::css(back)));
  auto* row = new QHBoxLayout(pill);
  row->setContentsMargins(8, 4, 10, 4);
  row->setSpacing(6);
  auto* iconLabel = new QLabel(pill);
  iconLabel->setPixmap(shell_icons::pixmap(icon, colour, 16, pill->devicePixelRatioF()));
  auto* label = new QLabel(text, pill);
  label->setTextFormat(Qt::PlainText);
  label->setObjectName("pill-text");
  QFont font = label->font();
  font.setPixelSize(12);
  font.setWeight(QFont::DemiBold);
  label->setFont(font);
  label->setStyleSheet(QString("color:%1;").arg(shell_palette::css(colour)));
  row->addWidget(iconLabel);
  row->addWidget(label);
  pill->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  if (textOut) *textOut = label;
  if (iconOut) *iconOut = iconLabel;
  return pill;
}

// A word-wrapped label cut with an ellipsis after a number of lines.
class ElidedLabel : public QLabel {
 public:
  ElidedLabel(QString text, int maxLines, QWidget* parent) : QLabel(parent), full_(std::move(text)), lines_(maxLines) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setText(full_);
  }
  const QString& fullText() const { return full_; }
  bool hasHeightForWidth() const override { return true; }
  // Measures the text as it would be cut at this width, not the text now shown, so earlier cuts do
  // not affect the answer. With a limit of 2, a name that fits on one line asks for one line
  // spacing and a longer one for two.
  int heightForWidth(int width) const override {
    int lines = std::max<int>(1, elide(width).count('\n') + 1);
    return lines * QFontMetrics(font()).lineSpacing();
  }
  // The small width lets a card become narrower than its name; the name is then cut instead of
  // holding the card wide.
  QSize minimumSizeHint() const override { return QSize(10, QFontMetrics(font()).lineSpacing()); }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    QString shown = elide(event->size().width());
    // Setting a text makes the layout measure again, so it is done only when the cut differs.
    // elide starts from full_ each time, which brings hidden words back when the label grows.
    if (shown != text()) setText(shown);
  }

 private:
  // Breaks full_ into lines of the given width and joins them with newlines. With lines_ at 2, the
  // first line is kept as wrapped; at the second, all the text from its start onwards is shortened
  // to the width and the loop ends. A text that wraps into fewer lines runs out at isValid and
  // gets no ellipsis.
  QString elide(int width) const {
    if (width <= 0) return full_;
    QFontMetrics metrics(font());
    QTextLayout layout(full_, font());
    layout.beginLayout();
    QStringList lines;
    while (true) {
      QTextLine line = layout.createLine();
      if (!line.isValid()) break;
      line.setLineWidth(width);
      if (lines.size() == lines_ - 1) {
        lines << metrics.elidedText(full_.mid(line.textStart()).simplified(), Qt::ElideRight, width);
        break;
      }
      lines << full_.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines.join('\n');
  }
  QString full_;
  int lines_;
};

}  // namespace

// One clickable company, drawn as a frame around plain labels. The constructor reads the colours
// from the parent once, so a theme change needs new cards. The class stands outside the unnamed
// namespace because the header declares it.
class CompanyCard : public QFrame {
 public:
  CompanyCard(const Company& company, bool recent, QWidget* parent) : QFrame(parent), company_(company) {
    setObjectName("company-card-" + QString::fromStdString(company.id));
    setCursor(Qt::PointingHandCursor);
    setProperty("recent", recent);
    const QColor border = recent ? kRecentBlue : shell_palette::outline(parent);
    // The selector names this one object because QLabel is a QFrame too: a bare QFrame rule would
    // draw the border around each label as well.
    setStyleSheet(QString("QFrame#%1{background:%2;border:1px solid %3;border-radius:6px;} QLabel{background:transparent;}")
                      .arg(objectName(), shell_palette::css(shell_palette::surface(parent)),
                           shell_palette::css(border)));
    const QColor muted = shell_palette::muted(parent);
    const QColor primary = shell_palette::primary(parent);
    const QString label = QString::fromStdString(company::businessTypeLabel(company.type));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    auto* first = new QHBoxLayout;
    first->setSpacing(12);
    first->addWidget(new CompanyLogo(company, this), 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* name = new ElidedLabel(QString::fromStdString(company.name), 2, this);
    name->setObjectName("company-name");
    QFont bold = name->font();
    bold.setBold(true);
    bold.setPixelSize(15);
    name->setFont(bold);
    auto* kind = new QLabel(label, this);
    kind->setTextFormat(Qt::PlainText);
    kind->setObjectName("company-type");
    QFont small = kind->font();
    small.setPixelSize(12);
    kind->setFont(small);
    kind->setStyleSheet(QString("color:%1;").arg(shell_palette::css(muted)));
    names->addWidget(name);
    names->addWidget(kind);
    first->addLayout(names, 1);
    auto* arrow = new QLabel(this);
    arrow->setPixmap(shell_icons::pixmap("arrow_forward", primary, 20, devicePixelRatioF()));
    first->addWidget(arrow, 0, Qt::AlignTop);
    column->addLayout(first);

    if (recent) {
      auto* pill = makePill("history", "Dernière entreprise ouverte", primary, this);
      pill->setObjectName("pill");
      pill->setProperty("role", "recent");
      column->addWidget(pill, 0, Qt::AlignLeft);
    }

    QString description;
    // A type without a text of its own gets one built from its label, so a new BusinessType still
    // shows a description without a case here.
    switch (company.type) {
      case BusinessType::Shop: description = "Ventes, clients et gestion de votre stock."; break;
      case BusinessType::Clinic: description = "Patients, dossiers et activité de votre clinique."; break;
      default:
        description = "Accès à votre espace " + label +
                      " dans le navigateur. Connectez-vous sur le site si nécessaire.";
    }
    auto* text = new QLabel(description, this);
    text->setTextFormat(Qt::PlainText);
    text->setObjectName("company-description");
    text->setWordWrap(true);
    text->setStyleSheet(QString("color:%1;").arg(shell_palette::css(muted)));
    column->addWidget(text);

    if (company.passwordRequired) {
      auto* row = new QHBoxLayout;
      row->setSpacing(6);
      auto* key = new QLabel(this);
      key->setPixmap(shell_icons::pixmap("key", muted, 16, devicePixelRatioF()));
      auto* line = new QLabel("Mot de passe de l’entreprise requis", this);
      line->setObjectName("company-password");
      line->setStyleSheet(QString("color:%1;").arg(shell_palette::css(muted)));
      row->addWidget(key);
      row->addWidget(line, 1);
      column->addLayout(row);
    }
    // The grid gives all cards of a row the height of the tallest. This stretch takes up the spare
    // height, so a shorter card keeps its content at the top.
    column->addStretch(1);
  }

  const Company& company() const { return company_; }
  std::function<void(const Company&)> onTap;

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) pressed_ = true;
    QFrame::mousePressEvent(event);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // A tap needs a left press and a left release, both on this card. Dragging off before letting
    // go cancels it: a release at x = -3 lies outside rect() and calls nothing.
    bool tap = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    QFrame::mouseReleaseEvent(event);
    // Comes last because the callback can lead to refreshBody, which schedules this card for
    // deletion.
    if (tap && onTap) onTap(company_);
  }

 private:
  Company company_;
  bool pressed_ = false;
};

// Lays the cards out in rows of 3, 2 or 1 columns with 16 px gaps.
class CompanyGrid : public QWidget {
 public:
  explicit CompanyGrid(QWidget* parent) : QWidget(parent) {
    setObjectName("company-grid");
    // The width follows the surrounding layout, while relayout sets the height: the cards are
    // placed by hand, so no inner layout reports a size.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  void add(CompanyCard* card) {
    card->setParent(this);
    cards_.append(card);
    // Changing the parent hides a widget, and no layout shows the card again, so it has to be
    // shown here.
    card->show();
  }
  int columns() const { return columns_; }
  // Places the cards row by row and fixes the grid's height to fit. Take five cards in 3 columns,
  // each 300 wide with 16 px gaps: card 4 starts the second row as start = 3, and card 5 gets col
  // 1 and x = 316. If the rows are 150 and 140 high, the second begins at y = 166, y ends at 322,
  // and dropping the last gap leaves a height of 306.
  void relayout() {
    const int width = this->width();
    columns_ = columnsFor(width);
    const int cardW = std::max(1, cardWidth(width, columns_));
    int y = 0;
    // columnsFor has to return at least 1, since start advances by columns_.
    for (int start = 0; start < cards_.size(); start += columns_) {
      int rowH = 0;
      for (int i = start; i < std::min<int>(start + columns_, cards_.size()); ++i) {
        // Wrapped text makes the height depend on cardW, so a first pass finds the tallest card
        // before the second gives that height to the whole row.
        rowH = std::max(rowH, cards_[i]->layout()->totalHeightForWidth(cardW));
      }
      for (int i = start; i < std::min<int>(start + columns_, cards_.size()); ++i) {
        int col = i - start;
        cards_[i]->setGeometry(col * (cardW + kGridGap), y, cardW, rowH);
      }
      y += rowH + kGridGap;
    }
    int height = cards_.isEmpty() ? 0 : y - kGridGap;
    // setFixedHeight can resize the grid and so bring resizeEvent back here. The test ends that
    // round once the height fits. The minimum is compared too, because a height that happens to
    // match may not have been fixed yet.
    if (this->height() != height || minimumHeight() != height) setFixedHeight(height);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    relayout();
  }

 private:
  QList<CompanyCard*> cards_;
  int columns_ = 1;
};

WindowsCompanyListView::WindowsCompanyListView(std::vector<Company> companies, std::string identity,
                                               CompanyOpenCallback open, std::function<void()> refresh,
                                               QWidget* parent)
    : QWidget(parent),
      state_(new WindowsCompanyListViewState(std::move(companies), std::move(identity), std::move(open), this)),
      refresh_(std::move(refresh)) {
  setObjectName("company-list");
  build();
  // Connected before loadRecent starts, so its changed signal arrives even if the read ends at
  // once. The direct call below fills the page without waiting for that read.
  connect(state_, &WindowsCompanyListViewState::changed, this, &WindowsCompanyListView::refreshBody);
  refreshBody();
  // The task is not awaited: the coroutine goes on by itself and reports through changed.
  state_->loadRecent();
}

void WindowsCompanyListView::setCompanies(std::vector<Company> companies) { state_->setCompanies(std::move(companies)); }

int WindowsCompanyListView::columns() const { return grid_ ? grid_->columns() : 0; }
int WindowsCompanyListView::gridWidth() const { return grid_ ? grid_->width() : 0; }

void WindowsCompanyListView::build() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName("company-list-scroll");
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(scroll_);

  auto* page = new QWidget;
  page->setObjectName("company-list-page");
  auto* centre = new QHBoxLayout(page);
  centre->setContentsMargins(24, 24, 24, 24);
  content_ = new QWidget(page);
  content_->setMaximumWidth(1320);
  // Once the content reaches its maximum width, the spacers on both sides share what is left and
  // keep it centred.
  centre->addStretch(0);
  centre->addWidget(content_, 1, Qt::AlignTop);
  centre->addStretch(0);
  scroll_->setWidget(page);

  column_ = new QVBoxLayout(content_);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);

  overline_ = new QLabel("ENTREPRISES", content_);
  overline_->setObjectName("company-overline");
  column_->addWidget(overline_);
  column_->addSpacing(6);

  auto* headRow = new QHBoxLayout;
  heading_ = new QLabel("Votre espace de travail", content_);
  heading_->setObjectName("company-heading");
  heading_->setWordWrap(true);
  refreshButton_ = new QToolButton(content_);
  refreshButton_->setObjectName("company-refresh");
  refreshButton_->setToolTip("Actualiser les accès");
  refreshButton_->setCursor(Qt::PointingHandCursor);
  refreshButton_->setFixedSize(36, 36);
  connect(refreshButton_, &QToolButton::clicked, this, [this]() {
    if (refresh_) refresh_();
  });
  headRow->addWidget(heading_, 1);
  headRow->addWidget(refreshButton_, 0, Qt::AlignVCenter);
  column_->addLayout(headRow);
  column_->addSpacing(4);

  lead_ = new QLabel("Retrouvez vos entreprises et reprenez votre activité.", content_);
  lead_->setObjectName("company-lead");
  lead_->setWordWrap(true);
  column_->addWidget(lead_);
  column_->addSpacing(14);

  // The 0 only stands until the constructor calls refreshBody.
  countPill_ = makePill("business", countText(0), shell_palette::primary(this), content_, &countLabel_, &countIcon_);
  countPill_->setObjectName("pill");
  countLabel_->setObjectName("company-count");
  column_->addWidget(countPill_, 0, Qt::AlignLeft);
  column_->addSpacing(14);

  search_ = new QLineEdit(content_);
  search_->setObjectName("company-search");
  search_->setPlaceholderText("Rechercher une entreprise…");
  search_->setMaximumWidth(510);
  search_->setFixedHeight(36);
  search_->setClearButtonEnabled(false);
  // Both actions start without an icon; restyle, at the end of build, gives them one in the
  // current colours.
  searchAction_ = search_->addAction(QIcon(), QLineEdit::LeadingPosition);
  clearAction_ = search_->addAction(QIcon(), QLineEdit::TrailingPosition);
  clearAction_->setObjectName("company-search-clear");
  clearAction_->setToolTip("Effacer la recherche");
  clearAction_->setVisible(false);
  // Clearing passes through textChanged just as typing does, which hides this action and empties
  // the query.
  connect(clearAction_, &QAction::triggered, this, [this]() { search_->clear(); });
  // The field lies outside body_, so the rebuild that setQuery sets off leaves its focus and
  // cursor alone.
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
    clearAction_->setVisible(!text.isEmpty());
    state_->setQuery(text);
  });
  column_->addWidget(search_);
  column_->addSpacing(12);

  // The chips wrap onto more lines in a narrow window.
  auto* chips = new WrapLayout(8, 8);
  for (const QString& label : typeFilters()) {
    auto* chip = new QToolButton(content_);
    chip->setObjectName("company-filter-" + label);
    chip->setText(label);
    chip->setCheckable(true);
    chip->setCursor(Qt::PointingHandCursor);
    // The label is also the filter value: refreshBody checks the chip whose text equals
    // typeFilter(), so a different caption would break the match. It is captured by copy because
    // the loop variable is gone by the time of a click.
    connect(chip, &QToolButton::clicked, this, [this, label]() { state_->setTypeFilter(label); });
    chips->addWidget(chip);
    chips_.append(chip);
  }
  column_->addLayout(chips);
  column_->addSpacing(18);

  body_ = new QWidget(content_);
  body_->setObjectName("company-body");
  bodyLayout_ = new QVBoxLayout(body_);
  bodyLayout_->setContentsMargins(0, 0, 0, 0);
  column_->addWidget(body_);
  column_->addSpacing(18);

  note_ = new QFrame(content_);
  note_->setObjectName("company-note");
  auto* noteRow = new QHBoxLayout(note_);
  noteRow->setContentsMargins(14, 12, 14, 12);
  noteRow->setSpacing(10);
  auto* noteIcon = new QLabel(note_);
  noteIcon->setObjectName("company-note-icon");
  auto* noteText = new QLabel(
      "Les données locales et la synchronisation se consultent dans chaque entreprise. L’actualisation "
      "ci-dessus vérifie vos accès au serveur.",
      note_);
  noteText->setObjectName("company-note-text");
  noteText->setWordWrap(true);
  noteRow->addWidget(noteIcon, 0, Qt::AlignTop);
  noteRow->addWidget(noteText, 1);
  column_->addWidget(note_);
  column_->addStretch(1);
  restyle();
}

// Writes the style sheets and icons again from the current palette. It can be repeated freely,
// since each sheet replaces the one before. Cards and the empty message are not covered here;
// refreshBody makes those.
void WindowsCompanyListView::restyle() {
  // While this is set, changeEvent ignores palette changes, so one that arrives during the styling
  // does not schedule another restyle.
  styling_ = true;
  const QColor primary = shell_palette::primary(this);
  const QColor muted = shell_palette::muted(this);
  const QColor outline = shell_palette::outline(this);
  const QColor surface = shell_palette::surface(this);
  const qreal dpr = devicePixelRatioF();
  scroll_->widget()->setStyleSheet(QString("QWidget#company-list-page{background:%1;}")
                                       .arg(shell_palette::css(shell_palette::page(this))));
  overline_->setStyleSheet(
      QString("color:%1;font-size:12px;font-weight:700;letter-spacing:1.5px;").arg(shell_palette::css(primary)));
  heading_->setStyleSheet(QString("color:%1;font-size:26px;font-weight:800;")
                              .arg(shell_palette::css(shell_palette::onSurface(this))));
  lead_->setStyleSheet(QString("color:%1;font-size:14px;").arg(shell_palette::css(muted)));
  refreshButton_->setIcon(shell_icons::icon("refresh", primary, 20));
  refreshButton_->setIconSize(QSize(20, 20));
  // The 20 is an alpha out of 255, about 0.08, whereas setAlphaF further down takes values from 0
  // to 1.
  refreshButton_->setStyleSheet(QString("QToolButton{border:1px solid %1;border-radius:6px;background:transparent;}"
                                        "QToolButton:hover{background:%2;}")
                                    .arg(shell_palette::css(outline), shell_palette::css(QColor(primary.red(), primary.green(), primary.blue(), 20))));
  searchAction_->setIcon(shell_icons::icon("search", muted, 18));
  clearAction_->setIcon(shell_icons::icon("close", muted, 18));
  search_->setStyleSheet(QString("QLineEdit{border:1px solid %1;border-radius:6px;padding:0 6px;background:%2;color:%3;}"
                                 "QLineEdit:focus{border:1px solid %4;}")
                             .arg(shell_palette::css(outline), shell_palette::css(surface),
                                  shell_palette::css(shell_palette::onSurface(this)), shell_palette::css(primary)));
  QColor chipChecked = primary;
  chipChecked.setAlphaF(0.14);
  for (auto* chip : chips_) {
    chip->setStyleSheet(QString("QToolButton{border:1px solid %1;border-radius:8px;padding:5px 12px;background:%2;color:%3;}"
                                "QToolButton:checked{background:%4;border-color:%5;color:%5;font-weight:600;}")
                            .arg(shell_palette::css(outline), shell_palette::css(surface),
                                 shell_palette::css(shell_palette::onSurface(this)), shell_palette::css(chipChecked),
                                 shell_palette::css(primary)));
  }
  QColor noteBack = primary;
  noteBack.setAlphaF(0.06);
  note_->setStyleSheet(QString("QFrame#company-note{background:%1;border:1px solid %2;border-radius:6px;}"
                               "QLabel{background:transparent;color:%3;}")
                           .arg(shell_palette::css(noteBack), shell_palette::css(outline), shell_palette::css(muted)));
  // The icon is looked up by the name build gives it, so a rename has to be made in both places.
  note_->findChild<QLabel*>("company-note-icon")->setPixmap(shell_icons::pixmap("sync", primary, 18, dpr));
  // The count pill carries its colour in its own style.
  QColor pillBack = primary;
  pillBack.setAlphaF(0.07);
  // Replaces the sheet makePill set, with the same radius and alpha; a change to the pill's look
  // has to be made there too.
  countPill_->setStyleSheet(QString("QFrame#pill{background:%1;border-radius:4px;} QLabel{background:transparent;}")
                                .arg(shell_palette::css(pillBack)));
  countLabel_->setStyleSheet(QString("color:%1;").arg(shell_palette::css(primary)));
  countIcon_->setPixmap(shell_icons::pixmap("business", primary, 16, dpr));
  styling_ = false;
}

// Brings the controls in line with the state, then fills body_ anew with the grid or a message. It
// runs at each changed signal, so anything that must outlive a refresh belongs in the state and
// not in a card.
void WindowsCompanyListView::refreshBody() {
  // Counts all companies and not just the matches: with 8 companies and 2 found, the pill still
  // speaks of 8.
  countLabel_->setText(countText(state_->companies().size()));
  // setChecked does not emit clicked, so this does not lead back into setTypeFilter.
  for (auto* chip : chips_) chip->setChecked(chip->text() == state_->typeFilter());
  // The two differ when the query was changed on the state itself, as resetFilters does. With the
  // signals blocked textChanged does not run, so the clear action is updated by hand.
  if (search_->text() != state_->query()) {
    QSignalBlocker block(search_);
    search_->setText(state_->query());
    clearAction_->setVisible(!state_->query().isEmpty());
  }

  // Rebuild the grid or the empty state.
  while (QLayoutItem* item = bodyLayout_->takeAt(0)) {
    // Deletion is put off because this can run inside a click on the very card or reset button
    // being removed. The layout item is separate: takeAt hands it over, and deleting it leaves the
    // widget alone.
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  // columns() and gridWidth() take null to mean that no card is shown and return 0.
  grid_ = nullptr;
  const auto visible = state_->visible();
  if (!visible.empty()) {
    grid_ = new CompanyGrid(body_);
    for (const Company& c : visible) {
      // The test for an empty recent id keeps a company whose own id is empty from being marked
      // when nothing is remembered.
      auto* card = new CompanyCard(c, !state_->recentId().empty() && c.id == state_->recentId(), body_);
      // The card holds the state weakly, so a tap that comes after the state is gone does nothing.
      QPointer<WindowsCompanyListViewState> state(state_);
      card->onTap = [state](const Company& company) {
        if (state) state->select(company);
      };
      grid_->add(card);
    }
    bodyLayout_->addWidget(grid_);
    // Gives the grid a height from its present width right away; its resizeEvent repeats the work
    // when the layout sets another width.
    grid_->relayout();
    return;
  }
  // Tells two empty cases apart. With 3 companies and no match, the text speaks of the search and
  // a reset button is added; with none at all a reset could not help, so only the other text
  // appears.
  const bool hasCompanies = !state_->companies().empty();
  const QColor muted = shell_palette::muted(this);
  auto* box = new QFrame(body_);
  box->setObjectName("company-empty");
  box->setStyleSheet(QString("QFrame#company-empty{background:%1;border:1px solid %2;border-radius:6px;}"
                             "QLabel{background:transparent;color:%3;}")
                         .arg(shell_palette::css(shell_palette::surface(this)),
                              shell_palette::css(shell_palette::outline(this)), shell_palette::css(muted)));
  auto* boxColumn = new QVBoxLayout(box);
  boxColumn->setContentsMargins(24, 28, 24, 28);
  boxColumn->setSpacing(10);
  auto* icon = new QLabel(box);
  icon->setPixmap(shell_icons::pixmap("search_off", muted, 36, devicePixelRatioF()));
  boxColumn->addWidget(icon, 0, Qt::AlignHCenter);
  auto* text = new QLabel(hasCompanies ? "Aucune entreprise ne correspond à votre recherche."
                                       : "Aucune entreprise Shop ou Clinique disponible.",
                          box);
  text->setObjectName("company-empty-text");
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  boxColumn->addWidget(text);
  if (hasCompanies) {
    auto* reset = new QToolButton(box);
    reset->setObjectName("company-reset");
    reset->setText("Réinitialiser les filtres");
    reset->setCursor(Qt::PointingHandCursor);
    reset->setStyleSheet(QString("QToolButton{border:none;background:transparent;color:%1;font-weight:600;padding:4px 8px;}")
                             .arg(shell_palette::css(shell_palette::primary(this))));
    connect(reset, &QToolButton::clicked, this, [this]() { state_->resetFilters(); });
    boxColumn->addWidget(reset, 0, Qt::AlignHCenter);
  }
  bodyLayout_->addWidget(box);
}

void WindowsCompanyListView::updatePadding() {
  // The outer margin narrows in a small window: a width of 760 gives 24, 759 gives 16.
  const int pad = width() >= 760 ? 24 : 16;
  if (auto* layout = scroll_->widget()->layout()) {
    QMargins margins(pad, pad, pad, pad);
    // Setting margins invalidates the layout, so a resize that stays on one side of the limit
    // leaves them alone.
    if (layout->contentsMargins() != margins) layout->setContentsMargins(margins);
  }
}

void WindowsCompanyListView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  updatePadding();
}

void WindowsCompanyListView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange && !styling_) {
    // The theme changed: colours are baked into the styles, so make them again.
    QTimer::singleShot(0, this, [this]() {
      // Runs from the event loop, after the palette event has been handled. The timer is tied to
      // this view, so nothing runs if the view is destroyed first.
      restyle();
      // The cards and the empty message take their colours when they are made, so they have to be
      // built again. Search and filter live in the state and survive this.
      refreshBody();
    });
  }
}
