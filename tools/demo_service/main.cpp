// tavrino_demo_service --port N --dir D [--email ... --password ... --company-password ...
//                                         --code ... --pin ...]
// A stand-in for the company's web service on 127.0.0.1, for trying the
// program. Its certificate authority, its signed-in sessions and its receipts
// are kept in D across restarts (D/tls, D/state.json), so that a running
// program reconnects after the service was stopped and started again; the
// authority's certificate is written to D/ca.pem once it listens.
#include <algorithm>
#include <cstdio>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include "tools/demo_service/demo_http.h"
#include "tools/demo_service/demo_service.h"
#include "tools/demo_service/demo_tls.h"

namespace {

// A setting from the command line, else the environment, else its default.
std::string setting(const QCommandLineParser& parser, const QString& option, const char* env,
                    const std::string& fallback) {
  if (parser.isSet(option)) return parser.value(option).toStdString();
  if (qEnvironmentVariableIsSet(env)) return qEnvironmentVariable(env).toStdString();
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("TavrinoShop demo web service"));
  parser.addHelpOption();
  parser.addOption({QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0 picks one)."), QStringLiteral("N"),
                    QStringLiteral("8443")});
  parser.addOption({QStringLiteral("dir"), QStringLiteral("Folder for ca.pem."), QStringLiteral("D")});
  parser.addOption({QStringLiteral("email"), QStringLiteral("Demo account e-mail."), QStringLiteral("E")});
  parser.addOption({QStringLiteral("password"), QStringLiteral("Demo account password."), QStringLiteral("P")});
  parser.addOption({QStringLiteral("company-password"), QStringLiteral("Shop company password."), QStringLiteral("P")});
  parser.addOption({QStringLiteral("code"), QStringLiteral("Clinic e-mailed code."), QStringLiteral("C")});
  parser.addOption({QStringLiteral("pin"), QStringLiteral("Screen-lock PIN of the shop."), QStringLiteral("PIN")});
  parser.addOption({QStringLiteral("delay"), QStringLiteral("Hold every answer this many milliseconds."),
                    QStringLiteral("MS"), QStringLiteral("0")});
  parser.process(app);

  if (!parser.isSet(QStringLiteral("dir"))) {
    std::fprintf(stderr, "--dir is required\n");
    return 2;
  }
  bool portOk = false;
  const uint port = parser.value(QStringLiteral("port")).toUInt(&portOk);
  if (!portOk || port > 65535) {
    std::fprintf(stderr, "--port must be a number from 0 to 65535\n");
    return 2;
  }

  demo::Settings defaults;
  demo::Settings settings;
  settings.email = setting(parser, QStringLiteral("email"), "TAVRINO_DEMO_EMAIL", defaults.email);
  settings.password = setting(parser, QStringLiteral("password"), "TAVRINO_DEMO_PASSWORD", defaults.password);
  settings.companyPassword =
      setting(parser, QStringLiteral("company-password"), "TAVRINO_DEMO_COMPANY_PASSWORD", defaults.companyPassword);
  settings.emailCode = setting(parser, QStringLiteral("code"), "TAVRINO_DEMO_CODE", defaults.emailCode);
  settings.pin = setting(parser, QStringLiteral("pin"), "TAVRINO_DEMO_PIN", defaults.pin);

  const QDir dir(parser.value(QStringLiteral("dir")));
  // A certificate left by an earlier run must not be taken for this one's.
  QFile::remove(dir.filePath(QStringLiteral("ca.pem")));
  try {
    if (!dir.mkpath(QStringLiteral("."))) {
      std::fprintf(stderr, "cannot create %s\n", qPrintable(dir.path()));
      return 1;
    }
    demo::Service service(settings);
    const QString statePath = dir.filePath(QStringLiteral("state.json"));
    {
      QFile saved(statePath);
      if (saved.open(QIODevice::ReadOnly))
        service.restore(demo::Json::parse(saved.readAll().toStdString(), nullptr, /*allow_exceptions=*/false));
    }
    service.onState = [statePath](const demo::Json& state) {
      QSaveFile file(statePath);
      if (!file.open(QIODevice::WriteOnly)) return;
      file.write(QByteArray::fromStdString(state.dump()));
      if (!file.commit()) std::fprintf(stderr, "cannot write %s\n", qPrintable(statePath));
      QFile::setPermissions(statePath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    };
    const demo_tls::Credentials credentials = demo_tls::keptOrNew(dir.filePath(QStringLiteral("tls")).toStdString());
    demo::HttpServer server(&service, credentials);
    const int delay = QString::fromStdString(setting(parser, QStringLiteral("delay"), "TAVRINO_DEMO_DELAY_MS", "0")).toInt();
    server.setDelay(std::clamp(delay, 0, 20'000));
    if (!server.listen(static_cast<quint16>(port))) {
      std::fprintf(stderr, "cannot listen on 127.0.0.1:%u: %s\n", port, qPrintable(server.errorString()));
      return 1;
    }
    service.setOrigin("https://127.0.0.1:" + std::to_string(server.port()));
    // Written whole and atomically: the run script starts the program as soon as it exists.
    QSaveFile ca(dir.filePath(QStringLiteral("ca.pem")));
    if (!ca.open(QIODevice::WriteOnly) || ca.write(QByteArray::fromStdString(credentials.caPem)) < 0 || !ca.commit()) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(ca.fileName()));
      return 1;
    }
    std::fprintf(stderr, "demo service on https://127.0.0.1:%u/mobile_workspace.php (CA %s)\n", server.port(),
                 qPrintable(ca.fileName()));
    return app.exec();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "demo service: %s\n", error.what());
    return 1;
  }
}
