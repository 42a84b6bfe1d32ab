#pragma once
// One opening of a closure detail list, without widgets: the kind, the rows
// of the report as it was when it opened, their groups, cell texts and total
// lines, and what its two prints are given.
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include <QString>
#include <QStringList>

#include "embedding/json.h"
#include "app/printing/windows_closure_details_print.h"

class ClosureDetails {
 public:
  // A product group of the transactions (indexes into rows()).
  struct Group {
    QString product;
    std::vector<std::size_t> rows;
  };

  // The reply is shared, never changed: a day's lists hold thousands of rows
  // that an opening reads without copying them, and a later reload replaces
  // the reply rather than changing this one.
  ClosureDetails(std::shared_ptr<const Json> reply, QString kind);
  ClosureDetails(Json reply, QString kind);

  const QString& kind() const { return kind_; }
  // The list of this kind: a JSON array (empty when the reply has none).
  const Json& rows() const { return *rows_; }
  const QString& currency() const { return currency_; }
  const QStringList& headings() const { return headings_; }
  // The reply of the opening.
  const Json& document() const { return *reply_; }
  // Transactions: the groups by "idproduit", in first-seen order. Other kinds: none.
  const std::vector<Group>& groups() const { return groups_; }
  // The rows of a group, as an array for its prints.
  Json rowsOf(const Group& group) const;

  QStringList cells(const Json& row) const;
  // The same cells as UTF-8, in column order, handed over without a string
  // made for each: a list of thousands of rows is measured with this.
  void eachCell(const Json& row, const std::function<void(int column, std::string_view text)>& take) const;
  QString totalLine(const Json& rows, const QString& label) const;
  // The dialog's line under a product group (summed in place: a day's
  // groups hold thousands of rows that need no copy for this).
  QString subtotal(const Group& group) const;
  // What the A4 print of these rows is given.
  std::vector<ClosurePrintSection> sections(const Json& rows) const;
  QString company() const;
  QString period() const;
  // The cash report document of the ticket print of these rows.
  Json ticketDocument(const Json& rows, const QString& title) const;

  static QString transferName(const Json& mode);

 private:
  std::shared_ptr<const Json> reply_;
  QString kind_;
  const Json* rows_;
  QString currency_;
  QStringList headings_;
  std::vector<Group> groups_;
};
