/*
 * A thin wrapper: the page fills itself edge to edge with one WindowsPrinterSettingsPage, created
 * as its child.
 */
#include "app/printing/printer_settings.h"

#include <QVBoxLayout>

#include "app/printing/windows_printer_settings.h"

PrinterSettingsPage::PrinterSettingsPage(QWidget* parent) : QWidget(parent) {
  setObjectName("printerSettingsPage");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(new WindowsPrinterSettingsPage(this));
}
