#pragma once
// The state of the receipt's print page (windows_receipt_printer), without widgets.
#include <optional>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include "embedding/json.h"
#include "app/printing/page_formats.h"

class QWidget;

class WindowsReceiptPrinterPageState : public QObject {
  Q_OBJECT
 public:
  // `context`: the page, over which the picker and the confirmation open.
  WindowsReceiptPrinterPageState(Json document, QWidget* context);

  const Json& document() const { return document_; }
  const std::optional<page_formats::PageFormat>& pageFormat() const { return pageFormat_; }
  const std::optional<Json>& printer() const { return printer_; }
  bool sending() const { return sending_; }
  bool printed() const { return printed_; }
  const std::optional<QString>& error() const { return error_; }

  QCoro::Task<void> load();
  QCoro::Task<void> save(page_formats::PageFormat format);
  QCoro::Task<void> chooseBluetooth();
  QCoro::Task<void> sendBluetooth();

 Q_SIGNALS:
  void changed();
  // A short notice for the page to show ("Ticket transmis à l’imprimante.").
  void notice(const QString& text);

 private:
  QCoro::Task<bool> confirmReprint();
  Json document_;
  QPointer<QWidget> context_;
  std::optional<page_formats::PageFormat> pageFormat_;
  std::optional<Json> printer_;
  bool sending_ = false;
  bool printed_ = false;
  std::optional<QString> error_;
};
