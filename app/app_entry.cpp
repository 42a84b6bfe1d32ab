// The application library's entry: receives the host's messenger and returns
// the root widget that the host places in its window.
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "app/core/channel.h"
#include "embedding/app_entry.h"

extern "C" __attribute__((visibility("default"))) QWidget* tavrinoshop_app_entry(embedding::Messenger* messenger,
                                                                                 int argc, const char* const* argv) {
  (void)argc;
  (void)argv;
  channel::setMessenger(messenger);
  auto* root = new QWidget;
  root->setObjectName("appRoot");
  auto* layout = new QVBoxLayout(root);
  auto* label = new QLabel(QStringLiteral("TavrinoShop"), root);
  label->setAlignment(Qt::AlignCenter);
  layout->addWidget(label);
  return root;
}
