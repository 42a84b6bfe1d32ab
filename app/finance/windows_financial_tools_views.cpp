// The kinds' views of the financial tools screen: petty cash, safes and
// expiries, drawn from the state with the screen's shared controls.
#include "app/finance/windows_financial_tools.h"

#include <QBuffer>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPdfView>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoroSignal>

#include "app/data/json_fields.h"
#include "app/finance/financial_transaction_dialog.h"
#include "app/finance/windows_financial_tools_widgets.h"
#include "app/printing/page_formats.h"
#include "app/printing/print_bridge.h"
#include "app/ui/business_widgets.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/shell_icons.h"
#include "app/ui/shell_palette.h"
#include "app/ui/widget_screen_host.h"
#include "app/ui/windows_desktop_style.h"
#include "app/ui/windows_theme_controller.h"

using json_fields::isTrue;
using json_fields::member;
using Field = WindowsFinancialToolsState::Field;
using namespace financial_tools;
using namespace financial_tools_widgets;

// ----- Petty cash ---------------------------------------------------------

QWidget* WindowsFinancialTools::pettyView() {
  WindowsFinancialToolsState* s = state_;
  const Json& reply = s->reply();
  const bool locked = s->locked();
  const bool editing = s->record().has_value();
  const bool canWrite = s->canWrite();
  const QString cur = s->currency();
  auto* view = new QWidget;
  view->setObjectName("pettyView");
  auto* col = new QVBoxLayout(view);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(12);

  // Statistics.
  {
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(title(QStringLiteral("Petite caisse"), QStringLiteral("Situation du ") + s->day(), kWallet), 2);
    auto stat = [&](const QString& name, const char* key, const char* object) {
      auto* box = new QWidget;
      auto* c = new QVBoxLayout(box);
      c->setContentsMargins(0, 0, 0, 0);
      c->setSpacing(2);
      QLabel* caption = label(name, 12);
      caption->setStyleSheet(caption->styleSheet() +
                             QStringLiteral("color:%1;").arg(desktop_ui::desktopMuted(this).name()));
      c->addWidget(caption);
      QLabel* value = label(money(member(reply, key)) + " " + cur, 20, true);
      value->setObjectName(object);
      c->addWidget(value);
      row->addWidget(box, 1);
    };
    stat(QStringLiteral("Disponible"), "balance", "pettyBalance");
    stat(QStringLiteral("Plafond"), "target", "pettyTarget");
    stat(QStringLiteral("Dépenses du jour"), "summaryspent", "pettySpent");
    col->addWidget(panel(body));
  }

  // Categories and the entry form.
  {
    auto* cats = new QWidget;
    auto* c = new QVBoxLayout(cats);
    c->setContentsMargins(0, 0, 0, 0);
    c->addWidget(title(QStringLiteral("Catégories utilisées"), QStringLiteral("Cliquez pour reprendre une catégorie."),
                       kFolder));
    auto* list = new QScrollArea;
    list->setObjectName("pettyCategories");
    list->setFixedHeight(144);
    list->setWidgetResizable(true);
    list->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget;
    auto* flow = new Flow(inner, 6);
    const Json& labels = member(reply, "expense_labels");
    if (labels.is_array()) {
      for (const Json& entry : labels) {
        const QString name = text(entry);
        auto* b = new QPushButton(name);
        b->setObjectName("pettyCategory");
        windows_desktop_style::setButtonKind(b, windows_desktop_style::ButtonKind::Text);
        b->setEnabled(!locked);
        connect(b, &QPushButton::clicked, this, [s, name] { s->takeCategory(name); });
        flow->addWidget(b);
      }
    }
    list->setWidget(inner);
    c->addWidget(list);
    QFrame* catPanel = panel(cats);
    catPanel->setObjectName("pettyCategoriesPanel");
    catPanel->setStyleSheet(desktop_ui::desktopPanelShape(this).css("QFrame#pettyCategoriesPanel"));

    auto* form = new QWidget;
    auto* f = new QVBoxLayout(form);
    f->setContentsMargins(0, 0, 0, 0);
    if (editing) {
      f->addWidget(label(QStringLiteral("Modification dans la ligne sélectionnée ci-dessous.")));
    } else {
      f->addWidget(title(QStringLiteral("Enregistrer une dépense"), QStringLiteral("Utilisez une seule devise par mouvement."),
                         kWallet));
      auto* fields = new QWidget;
      auto* flow2 = new Flow(fields);
      flow2->addWidget(field(Field::Category, QStringLiteral("Catégorie"), canWrite, false, false, 210));
      flow2->addWidget(field(Field::Base, QStringLiteral("Montant ") + cur, canWrite, false, true));
      flow2->addWidget(field(Field::Usd, QStringLiteral("Montant USD"), canWrite, false, true));
      flow2->addWidget(field(Field::Rate, QStringLiteral("Taux USD"), canWrite, false, true, 120));
      flow2->addWidget(field(Field::Note, QStringLiteral("Note"), canWrite, false, false, 240));
      f->addWidget(fields);
      QPushButton* save = button(QStringLiteral("Enregistrer"),
                                 !locked && canWrite ? std::function<void()>([s] { s->savePetty(); }) : nullptr);
      save->setObjectName("pettySave");
      f->addWidget(save, 0, Qt::AlignLeft);
    }
    QFrame* formPanel = panel(form);
    formPanel->setObjectName("pettyFormPanel");
    formPanel->setStyleSheet(desktop_ui::desktopPanelShape(this).css("QFrame#pettyFormPanel"));
    if (beside_) {
      auto* pair = new QHBoxLayout;
      pair->setSpacing(12);
      catPanel->setFixedWidth(260);
      pair->addWidget(catPanel, 0, Qt::AlignTop);
      pair->addWidget(formPanel, 1);
      col->addLayout(pair);
    } else {
      col->addWidget(catPanel);
      col->addWidget(formPanel);
    }
  }

  // The day shown.
  {
    auto* day = new QPushButton(QStringLiteral("Journée affichée · ") + s->day());
    day->setObjectName("pettyDay");
    day->setIcon(shell_icons::drawnIcon(kCalendar, kBlue, 18));
    windows_desktop_style::setButtonKind(day, windows_desktop_style::ButtonKind::Outlined);
    day->setEnabled(!locked && !editing && s->canManage());
    connect(day, &QPushButton::clicked, this, [s] { s->chooseDay(); });
    col->addWidget(day, 0, Qt::AlignRight);
  }

  // Movements.
  {
    auto* body = new QWidget;
    auto* c = new QVBoxLayout(body);
    c->setContentsMargins(0, 0, 0, 0);
    auto* head = new QHBoxLayout;
    head->addWidget(title(QStringLiteral("Mouvements de la journée"), QStringLiteral("Retraits et dépôts enregistrés."),
                          kClock),
                    1);
    QPushButton* print = button(QStringLiteral("Imprimer"), !locked ? std::function<void()>([s] { s->printPetty(); }) : nullptr,
                                QString::fromUtf8(kPrint));
    print->setObjectName("pettyPrint");
    head->addWidget(print);
    c->addLayout(head);
    std::vector<std::vector<QWidget*>> cells;
    const int edited = s->editedRow();
    const auto& rows = s->rows();
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
      const Json& row = rows[i];
      const Json& v = member(row, "values");
      const bool deposit = pettyDeposit(row);
      QWidget* movement = cellText(deposit ? QStringLiteral("Dépôt") : QStringLiteral("Retrait"), deposit ? green() : orange(), true);
      if (i == edited) {
        auto* actions = new QWidget;
        auto* a = new QHBoxLayout(actions);
        a->setContentsMargins(2, 0, 2, 0);
        QToolButton* ok = iconButton(kCheck, QStringLiteral("Enregistrer la modification"), "pettyEditSave", green());
        ok->setEnabled(!locked);
        connect(ok, &QToolButton::clicked, this, [s] { s->savePetty(); });
        QToolButton* no = iconButton(kCross, QStringLiteral("Annuler la modification"), "pettyEditCancel", red());
        no->setEnabled(!locked);
        connect(no, &QToolButton::clicked, this, [s] { s->cancelEdit(); });
        a->addWidget(ok);
        a->addWidget(no);
        cells.push_back({field(Field::Category, QStringLiteral("Catégorie"), true, true, false, 140), movement,
                         field(Field::Base, cur, true, true, true, 120), field(Field::Usd, QStringLiteral("USD"), true, true, true, 120),
                         field(Field::Rate, QStringLiteral("Taux"), true, true, true, 110),
                         field(Field::Note, QStringLiteral("Note"), true, true, false, 140), actions});
        continue;
      }
      const Json& actionsList = member(row, "actions");
      auto allows = [&](const char* what) {
        if (!actionsList.is_array()) return false;
        for (const Json& a : actionsList)
          if (a.is_string() && a.get<std::string>() == what) return true;
        return false;
      };
      auto* actions = new QWidget;
      auto* a = new QHBoxLayout(actions);
      a->setContentsMargins(2, 0, 2, 0);
      QToolButton* edit = iconButton(kPen, QStringLiteral("Modifier"), "pettyEdit", kBlue);
      edit->setEnabled(!locked && allows("edit"));
      connect(edit, &QToolButton::clicked, this, [s, row] { s->edit(row); });
      QToolButton* remove = iconButton(kBin, QStringLiteral("Supprimer"), "pettyDelete", red());
      remove->setEnabled(!locked && allows("delete"));
      connect(remove, &QToolButton::clicked, this, [s, row] { s->removeRow(row); });
      a->addWidget(edit);
      a->addWidget(remove);
      a->addStretch(1);
      cells.push_back({cellText(pettyCategory(row)), movement,
                       cellText(QString::fromStdString(business_api::amount(pettyLocal(row)))),
                       cellText(money(member(v, "dollar"))), cellText(money(member(v, "taux"))),
                       cellText(text(member(v, "note"))), actions});
    }
    c->addWidget(table({QStringLiteral("Catégorie"), QStringLiteral("Mouvement"), QStringLiteral("Montant ") + cur,
                        QStringLiteral("Montant USD"), QStringLiteral("Taux USD"), QStringLiteral("Note"),
                        QStringLiteral("Actions")},
                       cells, kBlue));
    if (rows.empty()) c->addWidget(label(QStringLiteral("Aucun mouvement.")));
    c->addWidget(pager(s->more() && !editing ? std::function<void()>([s] { s->nextPage(); }) : nullptr,
                       s->offset() > 0 && !editing ? std::function<void()>([s] { s->previousPage(); }) : nullptr));
    col->addWidget(panel(body));
  }

  // Balance and top-up.
  {
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    QLabel* balance = label(QStringLiteral("Solde disponible : ") + money(member(reply, "balance")) + " " + cur, 15, true);
    balance->setObjectName("pettyBalanceLine");
    row->addWidget(balance, 1);
    QPushButton* fill = button(QStringLiteral("Remplir la petite caisse"),
                               s->topUpEnabled() ? std::function<void()>([s] { s->topUp(); }) : nullptr,
                               QString::fromUtf8(kPlus));
    fill->setObjectName("pettyTopUp");
    row->addWidget(fill);
    col->addWidget(panel(body));
  }
  return view;
}

// ----- Safes --------------------------------------------------------------

QWidget* WindowsFinancialTools::vaultView() {
  WindowsFinancialToolsState* s = state_;
  const bool locked = s->locked();
  const QString cur = s->currency();
  auto* view = new QWidget;
  view->setObjectName("vaultView");
  auto* col = new QVBoxLayout(view);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(12);
  const auto& rows = s->rows();
  {
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(title(QStringLiteral("Mes coffres"), QStringLiteral("Sélectionnez un coffre pour consulter ses mouvements."),
                         kSafe),
                   1);
    QLabel* count = label(QString::number(rows.size()) + QStringLiteral(" coffre(s)"), 14, true);
    count->setObjectName("vaultCount");
    row->addWidget(count);
    col->addWidget(panel(body));
  }
  {
    auto* tiles = new QWidget;
    tiles->setObjectName("vaultTiles");
    auto* flow = new Flow(tiles);
    const Json selectedId = s->selected() ? member(*s->selected(), "id") : Json();
    auto tile = [&](const QString& name, const QString& top, const QString& middle, const QString& bottom, bool marked) {
      auto* b = new QPushButton;
      b->setObjectName(name);
      b->setFixedSize(190, 124);
      b->setEnabled(!locked);
      const QColor edge = marked ? kBlue : desktop_ui::desktopPanelShape(this).border;
      // The size goes in the rule too: the global sheet's minimums would win over setFixedSize.
      b->setStyleSheet(QStringLiteral("QPushButton#%1{border:%2px solid %3;border-radius:8px;background:%4;text-align:left;"
                                      "padding:0px;min-width:190px;max-width:190px;min-height:124px;max-height:124px;}")
                           .arg(name)
                           .arg(marked ? 3 : 1)
                           .arg(edge.name())
                           .arg(marked ? QStringLiteral("rgba(21,101,192,0.10)") : desktop_ui::desktopSurface(this).name()));
      auto* c = new QVBoxLayout(b);
      c->setContentsMargins(12, 10, 12, 10);
      auto* head = new QHBoxLayout;
      if (top.isEmpty()) {
        auto* plus = new QLabel;
        plus->setPixmap(shell_icons::drawnIcon(kPlus, kBlue, 22).pixmap(22, 22));
        head->addWidget(plus, 1);
      } else {
        head->addWidget(label(top, 13, true), 1);
      }
      if (marked) {
        auto* folder = new QLabel;
        folder->setPixmap(shell_icons::drawnIcon(kFolder, kBlue, 20).pixmap(20, 20));
        head->addWidget(folder);
      }
      c->addLayout(head);
      c->addWidget(label(middle, 17, true));
      c->addWidget(label(bottom, 12));
      for (QLabel* l : b->findChildren<QLabel*>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
      flow->addWidget(b);
      return b;
    };
    for (const Json& row : rows) {
      const bool marked = !selectedId.is_null() && member(row, "id") == selectedId;
      QPushButton* b = tile("vaultTile", QStringLiteral("Coffre #") + text(member(row, "id")),
                            money(member(row, "montantgdes")) + " " + cur, money(member(row, "montantus")) + " USD", marked);
      connect(b, &QPushButton::clicked, this, [s, row] { s->tapSafe(row); });
    }
    if (rows.size() < 10) {
      QPushButton* b = tile("vaultNew", QString(), QStringLiteral("Nouveau coffre"), QStringLiteral("Créer un espace"), false);
      connect(b, &QPushButton::clicked, this, [s] { s->newSafe(); });
    }
    col->addWidget(tiles);
  }
  if (s->more()) {
    col->addWidget(pager([s] { s->nextPage(); },
                         s->offset() >= 1 ? std::function<void()>([s] { s->previousPage(); }) : nullptr));
  }
  if (s->selected()) {
    const Json& history = s->historyReply();
    auto* body = new QWidget;
    body->setObjectName("vaultHistory");
    auto* c = new QVBoxLayout(body);
    c->setContentsMargins(0, 0, 0, 0);
    auto* head = new QHBoxLayout;
    const Json& total = member(history, "total_count");
    head->addWidget(title(QStringLiteral("Historique · Coffre #") + text(member(*s->selected(), "id")),
                          (total.is_null() ? QStringLiteral("0") : text(total)) + QStringLiteral(" transaction(s)"), kClock),
                    1);
    QPushButton* add = button(QStringLiteral("Ajouter une transaction"),
                              !locked ? std::function<void()>([s] { s->transaction(); }) : nullptr, QString::fromUtf8(kPlus));
    add->setObjectName("vaultAdd");
    head->addWidget(add);
    c->addLayout(head);
    std::vector<std::vector<QWidget*>> cells;
    const std::vector<Json> moves = s->historyRows();
    for (const Json& m : moves) {
      const bool deposit = business_api::number(member(m, "transaction")) == 1;
      const Json& agent = member(m, "agent_name").is_null() ? member(m, "agent") : member(m, "agent_name");
      const Json& registerName = member(m, "cash_register_name");
      cells.push_back({cellText(money(member(m, "montantgdes"))), cellText(money(member(m, "montantus"))),
                       cellText(deposit ? QStringLiteral("Dépôt") : QStringLiteral("Retrait"), deposit ? green() : orange(), true),
                       cellText(registerName.is_null() ? QStringLiteral("Aucune caisse") : text(registerName)),
                       cellText(text(agent)), cellText(text(member(m, "details"))), cellText(text(member(m, "datemodi")))});
    }
    c->addWidget(table({QStringLiteral("Montant ") + cur, QStringLiteral("Montant US"), QStringLiteral("Transaction"),
                        QStringLiteral("Caisse"), QStringLiteral("Agent"), QStringLiteral("Notes"), QStringLiteral("Date")},
                       cells));
    if (moves.empty()) c->addWidget(label(QStringLiteral("Aucune transaction. Ajoutez un dépôt ou un retrait dans ce coffre.")));
    c->addWidget(pager(isTrue(history, "more") ? std::function<void()>([s] { s->historyNext(); }) : nullptr,
                       s->historyOffset() != 0 ? std::function<void()>([s] { s->historyPrevious(); }) : nullptr,
                       s->historyLabel()));
    col->addWidget(panel(body));
  }
  return view;
}

// ----- Expiries -----------------------------------------------------------

QWidget* WindowsFinancialTools::expiryView() {
  WindowsFinancialToolsState* s = state_;
  auto* view = new QWidget;
  view->setObjectName("expiryView");
  auto* col = new QVBoxLayout(view);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(12);
  for (const ExpirySection& section : expirySections(s->reply(), s->offset())) {
    auto* body = new QWidget;
    body->setObjectName(QString::fromStdString("expiry_" + section.key));
    auto* c = new QVBoxLayout(body);
    c->setContentsMargins(0, 0, 0, 0);
    c->addWidget(title(section.heading, QString(), kClock));
    std::vector<std::vector<QWidget*>> cells;
    for (const ExpirySection::Line& line : section.lines) {
      QLabel* badge = label(line.badge, 12, true, line.good ? green() : red());
      badge->setObjectName("expiryBadge");
      badge->setContentsMargins(6, 4, 6, 4);
      cells.push_back({cellText(line.position), cellText(line.name), cellText(line.acquired), cellText(line.fourth), badge});
    }
    c->addWidget(table({QStringLiteral("#"), QStringLiteral("Produit"), QStringLiteral("Date d’acquisition"), section.fourth,
                        section.fifth},
                       cells, QColor(0x1b, 0x5e, 0x20), 800));
    if (section.lines.empty()) c->addWidget(label(QStringLiteral("Aucun élément en alerte sur cette page.")));
    QLabel* counts = label(section.counts, 13);
    counts->setObjectName("expiryCounts");
    c->addWidget(counts);
    col->addWidget(panel(body));
  }
  col->addWidget(pager(s->more() ? std::function<void()>([s] { s->nextPage(); }) : nullptr,
                       s->offset() != 0 ? std::function<void()>([s] { s->previousPage(); }) : nullptr));
  return view;
}
