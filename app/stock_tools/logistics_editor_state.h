#pragma once
// The equipment editor without widgets: creation, edit or one usage entry of
// a piece of equipment. Its request goes to the page's send callback, which
// keeps it pending until the service settles it; while some request is
// pending the editor shows that request, locked, and its button sends it
// again rather than a form that would not be sent.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include "app/stock_tools/logistics_send.h"
#include "embedding/json.h"

class LogisticsEditorState : public QObject {
  Q_OBJECT
 public:
  struct Field {
    const char* name;      // the request's key
    const char* column;    // the record's column
    const char* editLabel;
    const char* useLabel;  // empty: not shown in usage mode
    bool numeric;
  };
  // One control of the form, in display order.
  struct Control {
    enum Kind { Text, Expiry, Condition } kind;
    std::string field;  // the field name (empty for the condition)
    QString label;
    int lines = 1;
    bool numeric = false;
  };

  static const std::vector<Field>& fields();
  static const QStringList& materialTypes();
  static const QStringList& conditions();

  LogisticsEditorState(std::optional<Json> record, LogisticsSend send, bool use, QObject* parent = nullptr);

  // The record's columns (its "values", else itself), a fresh copy.
  Json value() const;
  QString title() const;
  bool useMode() const { return use_; }
  bool hasRecord() const { return record_.has_value(); }
  std::vector<Control> controls() const;
  bool showsTypeChoice() const { return !use_; }

  QString text(const std::string& field) const;
  void setText(const std::string& field, QString text);
  int materialType() const { return materialType_; }
  void setMaterialType(int type);
  int condition() const { return condition_; }
  void setCondition(int condition);

  // The request the form would send now, keys in the service's order.
  Json request() const;
  QCoro::Task<void> save();

  bool saving() const { return saving_; }
  // A request is pending on the page: the form shows it and cannot change.
  bool locked() const { return locked_; }
  bool editable() const { return !saving_ && !locked_; }
  QString buttonText() const;
  const std::optional<QString>& error() const { return error_; }
  // True once a save has been accepted (the dialog closes with true).
  bool done() const { return done_; }

 signals:
  void changed();
  void accepted();

 private:
  void refreshLock();

  std::optional<Json> record_;
  LogisticsSend send_;
  bool use_;
  std::map<std::string, QString> texts_;
  int materialType_ = 0;
  int condition_ = 0;
  bool saving_ = false;
  bool locked_ = false;
  bool done_ = false;
  std::optional<QString> error_;
};
