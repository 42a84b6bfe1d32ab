#pragma once
// One opening of a closure detail list, without widgets: the kind, the rows
// of the report copied when it opened, their groups, cell texts and total
// lines, and what its two prints are given.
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

  ClosureDetails(Json reply, QString kind);

  const QString& kind() const { return kind_; }
  const std::vector<Json>& rows() const { return rows_; }
  const QString& currency() const { return currency_; }
  const QStringList& headings() const { return headings_; }
  // The reply copied when it opened, without the list of this kind (moved to rows()).
  const Json& document() const { return document_; }
  // Transactions: the groups by "idproduit", in first-seen order. Other kinds: none.
  const std::vector<Group>& groups() const { return groups_; }
  std::vector<Json> rowsOf(const Group& group) const;

  QStringList cells(const Json& row) const;
  QString totalLine(const std::vector<Json>& rows, const QString& label) const;
  // The dialog's line under a product group.
  QString subtotal(const std::vector<Json>& rows) const;
  // What the A4 print of these rows is given.
  std::vector<ClosurePrintSection> sections(const std::vector<Json>& rows) const;
  QString company() const;
  QString period() const;
  // The cash report document of the ticket print of these rows.
  Json ticketDocument(const std::vector<Json>& rows, const QString& title) const;

  static QString transferName(const Json& mode);

 private:
  Json document_;
  QString kind_;
  std::vector<Json> rows_;
  QString currency_;
  QStringList headings_;
  std::vector<Group> groups_;
};
