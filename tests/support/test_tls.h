#pragma once
// Certificates for tests, made at run time with OpenSSL: a test CA, a server
// certificate that it signs for 127.0.0.1 and localhost, a second server
// certificate for the same names signed by a CA that nobody trusts, and a
// self-signed one.
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

namespace test_support {

struct TestIdentity {
  QSslCertificate certificate;
  QSslKey key;
};

struct TestPki {
  QSslCertificate ca;     // the CA that the client under test is told to trust
  QString caFile;         // that CA as a PEM file (lives as long as the process)
  TestIdentity server;    // signed by ca
  TestIdentity untrusted; // signed by another, unknown CA
  TestIdentity selfSigned;  // a server certificate that signs itself (a shop server's)
};

// Made once per process, in a temporary folder of its own.
const TestPki& testPki();

}  // namespace test_support
