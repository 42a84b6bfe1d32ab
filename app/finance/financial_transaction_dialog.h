#pragma once
// The transaction dialog of the safes and the debt payments: two amounts
// (prefilled with two decimals), then, in the safe form, the operation, a
// note and the cash register concerned, or, in the payment form, the fields
// of the payment mode (bank, insurer, card, reference). "Enregistrer" closes
// it with the result map; the close button with nothing.
#include <optional>

#include <QCoroTask>
#include <QString>

#include "embedding/json.h"
#include "app/ui/modal_frame.h"

class QComboBox;
class QLabel;
class QLineEdit;

class FinancialTransactionDialog : public ModalFrame {
  Q_OBJECT
 public:
  // `registers`: the company's cash registers ({"id", "name"}), empty for a
  // payment; `initial`: its "base" and "usd" prefill the amounts;
  // `paymentMode`: 0 to 6, 0 for a safe movement.
  FinancialTransactionDialog(QWidget* context, QString currency, QString title, bool safeForm, Json registers,
                             Json initial, int paymentMode);

  // Opens the dialog over `context` and completes with its result, none when
  // it was closed without one.
  static QCoro::Task<std::optional<Json>> open(QWidget* context, QString currency, QString title, bool safeForm,
                                               Json registers = Json::array(), Json initial = Json::object(),
                                               int paymentMode = 0);

  // Validates the fields: on success the dialog closes with the result
  // (also returned); otherwise the error is shown and the dialog stays.
  std::optional<Json> submit();
  const std::optional<Json>& result() const { return result_; }
  QString errorText() const;
  // Which optional fields the payment mode shows.
  static bool showsBank(int mode) { return mode == 1 || mode == 4 || mode == 5; }
  static bool showsInsurance(int mode) { return mode == 1; }
  static bool showsCard(int mode) { return mode == 2; }
  static bool showsReference(int mode) { return mode >= 1 && mode <= 5; }

 private:
  // A labelled one-line field; a labelled drop-down whose values are its positions.
  QWidget* input(const QString& label, QLineEdit* edit);
  QWidget* choice(const QString& label, QComboBox* box, const QStringList& options);

  bool safeForm_;
  int paymentMode_;
  QLineEdit* base_ = nullptr;
  QLineEdit* usd_ = nullptr;
  QLineEdit* note_ = nullptr;
  QLineEdit* reference_ = nullptr;
  QComboBox* operation_ = nullptr;
  QComboBox* register_ = nullptr;
  QComboBox* bank_ = nullptr;
  QComboBox* insurance_ = nullptr;
  QComboBox* card_ = nullptr;
  QLabel* error_ = nullptr;
  std::optional<Json> result_;
};
