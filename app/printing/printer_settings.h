#pragma once
// The entry that other screens open for this PC's printer settings.
#include <QWidget>

class PrinterSettingsPage : public QWidget {
  Q_OBJECT
 public:
  explicit PrinterSettingsPage(QWidget* parent = nullptr);
};
