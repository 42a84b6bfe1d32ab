// The application library's entry: receives the host's messenger and returns
// the root widget that the host places in its window.
#include <QDateTime>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <QCoroTask>

#include "app/core/channel.h"
#include "app/core/local_store.h"
#include "embedding/app_entry.h"

namespace {

constexpr const char* kStartCheckKey = "desktop.start-check.v1";

// Writes one record and reads it back, so every start goes the whole road
// through the host's encrypted store. Gives the failure text, or empty.
QCoro::Task<std::string> startCheck() {
  std::string stamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
  try {
    co_await local_store::write(kStartCheckKey, stamp);
    std::optional<std::string> back = co_await local_store::read(kStartCheckKey);
    if (!back || *back != stamp) co_return "Stockage local incoherent.";
    co_return std::string();
  } catch (const ChannelError& error) {
    co_return error.message;
  }
}

// The first screen; the sign-in screen takes its place later.
QWidget* createRootWidget() {
  auto* root = new QWidget;
  root->setObjectName("appRoot");
  auto* layout = new QVBoxLayout(root);
  auto* title = new QLabel(QStringLiteral("TavrinoShop"), root);
  title->setAlignment(Qt::AlignCenter);
  QFont font = title->font();
  font.setPointSize(font.pointSize() * 2);
  font.setBold(true);
  title->setFont(font);
  auto* status = new QLabel(QStringLiteral("Démarrage…"), root);
  status->setObjectName("startStatus");
  status->setAlignment(Qt::AlignCenter);
  layout->addStretch();
  layout->addWidget(title);
  layout->addWidget(status);
  layout->addStretch();
  QCoro::connect(startCheck(), status, [status](std::string failure) {
    status->setText(failure.empty() ? QStringLiteral("TavrinoShop est démarré. Stockage local vérifié.")
                                    : QStringLiteral("Stockage local indisponible : ") + QString::fromStdString(failure));
  });
  return root;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) QWidget* tavrinoshop_app_entry(embedding::Messenger* messenger,
                                                                                 int argc, const char* const* argv) {
  // The application takes no command-line options.
  (void)argc;
  (void)argv;
  channel::setMessenger(messenger);
  return createRootWidget();
}
