#pragma once
// The one entry of the finance records: shows in its place the screen that
// serves the kind, made with the same gateway, kind and title.
#include <functional>

#include <QWidget>

#include "app/data/business_api.h"

class FinancePage : public QWidget {
  Q_OBJECT
 public:
  // `safes` makes the safes' screen (kind "vault"), which lives above this folder.
  using Maker = std::function<QWidget*(BusinessApi api, QString kind, QString title)>;
  FinancePage(BusinessApi api, QString kind, QString title, Maker safes = {}, QWidget* parent = nullptr);

  QWidget* screen() const { return screen_; }

 private:
  QWidget* screen_ = nullptr;
};
