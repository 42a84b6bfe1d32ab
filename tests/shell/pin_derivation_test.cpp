// The password derivation shared by the offline sign-in and the screen lock:
// published PBKDF2-HMAC-SHA256 vectors, the salt taken as the text's own
// characters, and the work kept off the event loop.
#include <gtest/gtest.h>

#include <string>

#include <QCoroTask>
#include <QMessageAuthenticationCode>
#include <QTimer>

#include "app/shell/windows_pin_guard.h"
#include "tests/support/await.h"

using test_support::await;

namespace {

struct Vector {
  const char* password;
  const char* salt;
  int iterations;
  const char* derived;  // the first 32-byte block
};

// RFC 7914 section 11 (its PBKDF2-HMAC-SHA256 vectors) and the usual
// "password"/"salt" vectors of PBKDF2-HMAC-SHA256.
constexpr Vector kPublished[] = {
    {"passwd", "salt", 1, "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"},
    {"Password", "NaCl", 80000, "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"},
    {"password", "salt", 1, "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
    {"password", "salt", 2, "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
    {"password", "salt", 4096, "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
};

QByteArray hmac(const QByteArray& key, const QByteArray& message) {
  return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
}

// Runs `task` and counts the ticks of a 5 ms timer until it ends.
QCoro::Task<int> ticksDuring(QCoro::Task<std::string> task, std::string* result) {
  int ticks = 0;
  QTimer timer;
  timer.setInterval(5);
  QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
  timer.start();
  *result = co_await std::move(task);
  co_return ticks;
}

}  // namespace

TEST(PinDerivation, MatchesPublishedVectorsOnTheWorkerAndInPlace) {
  for (const Vector& v : kPublished) {
    EXPECT_EQ(windows_pin_guard::deriveWindowsPinNow(v.password, v.salt, v.iterations), v.derived)
        << v.password << "/" << v.salt << "/" << v.iterations;
    EXPECT_EQ(await(windows_pin_guard::deriveWindowsPin(v.password, v.salt, v.iterations)), v.derived)
        << v.password << "/" << v.salt << "/" << v.iterations;
  }
}

TEST(PinDerivation, SaltIsTheTextAsStored) {
  // A stored salt is Base64 text: its characters are the salt, not the bytes
  // that they encode ("c2FsdA==" encodes "salt").
  const std::string text = "c2FsdA==";
  const std::string derived = windows_pin_guard::deriveWindowsPinNow("password", text, 1);
  EXPECT_NE(derived, kPublished[2].derived);
  // One round: U1 = HMAC-SHA256(password, salt text || 00 00 00 01).
  const QByteArray u1 = hmac("password", QByteArray::fromStdString(text) + QByteArray("\x00\x00\x00\x01", 4));
  EXPECT_EQ(derived, u1.toHex().toStdString());
  // Two rounds: T = U1 xor HMAC-SHA256(password, U1).
  const QByteArray u2 = hmac("password", u1);
  QByteArray t = u1;
  for (int i = 0; i < t.size(); ++i) t[i] = static_cast<char>(t[i] ^ u2[i]);
  EXPECT_EQ(await(windows_pin_guard::deriveWindowsPin("password", text, 2)), t.toHex().toStdString());
  // A count of 1 or less is one round.
  EXPECT_EQ(await(windows_pin_guard::deriveWindowsPin("password", text, 0)), derived);
  EXPECT_EQ(windows_pin_guard::deriveWindowsPinNow("password", text, -3), derived);
}

TEST(PinDerivation, EventLoopKeepsRunningWhileItWorks) {
  // A count of this size takes a good fraction of a second: were it computed
  // on the event loop, the timer could not tick before it ended.
  constexpr int kLong = 1'000'000;
  const std::string expected = windows_pin_guard::deriveWindowsPinNow("long", "salt", kLong);
  std::string result;
  const int ticks = await(ticksDuring(windows_pin_guard::deriveWindowsPin("long", "salt", kLong), &result),
                          std::chrono::seconds(60));
  EXPECT_EQ(result, expected);
  EXPECT_GE(ticks, 2);

  // Two derivations at once each give their own result.
  auto a = windows_pin_guard::deriveWindowsPin("password", "salt", 4096);
  auto b = windows_pin_guard::deriveWindowsPin("passwd", "salt", 1);
  EXPECT_EQ(await(std::move(b)), kPublished[0].derived);
  EXPECT_EQ(await(std::move(a)), kPublished[4].derived);
}
