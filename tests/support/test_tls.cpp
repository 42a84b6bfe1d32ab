/*
 * Makes the certificates for TLS tests in memory with OpenSSL and converts them to Qt's types
 * through PEM. makePki() builds a CA with a server certificate under it, a second CA with a server
 * certificate of its own, and a self-signed one, then writes the first CA to a file. testPki()
 * does this once per process and shares the result. A failed check() throws out of the first call.
 */
#include "tests/support/test_tls.h"

#include <memory>
#include <stdexcept>
#include <string>

#include <QFile>
#include <QTemporaryDir>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace test_support {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

Key newKey() {
  Key key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  check(key != nullptr, "key generation");
  return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Extension values are worked out from these two: "hash" reads the subject's public key,
  // "keyid:always" the issuer's key identifier.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "extension");
  // X509_add_ext stores a copy, so ext is still ours to free; -1 appends it.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for subjectKey, signed by issuerKey (itself when issuer is null).
Cert makeCertificate(EVP_PKEY* subjectKey, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, bool isCa) {
  Cert cert(X509_new(), &X509_free);
  check(cert != nullptr, "allocation");
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  unsigned char serial[8];
  check(RAND_bytes(serial, sizeof serial) == 1, "serial");
  // Clears the top bit, 0x9c becoming 0x1c, so the DER integer needs no leading zero byte and
  // stays within eight bytes.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Valid from an hour ago, which tolerates a small clock difference, until three days from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3 * 24 * 3600);
  X509_set_pubkey(cert.get(), subjectKey);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Tavrino tests"), -1, -1,
                             0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  // A self-signed certificate is its own signer, so its subject name and public key must be set
  // before this point.
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  // Comes first because a self-signed server certificate reads its authority identifier back from
  // this one.
  addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (isCa) {
    addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  }
  // Signed last, since the signature covers all the fields and extensions above.
  check(X509_sign(cert.get(), issuerKey ? issuerKey : subjectKey, EVP_sha256()) > 0, "signature");
  return cert;
}

QByteArray fromBio(BIO* bio) {
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  // data points into the BIO's own buffer, so it is copied before the BIO is freed; callers must
  // not use the BIO afterwards.
  QByteArray out(data, static_cast<qsizetype>(size));
  BIO_free(bio);
  return out;
}

QSslCertificate toQt(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  return QSslCertificate(fromBio(bio), QSsl::Pem);
}

QSslKey toQt(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  QSslKey out(fromBio(bio), QSsl::Ec, QSsl::Pem);
  check(!out.isNull(), "key conversion");
  return out;
}

TestPki makePki() {
  // Static so that the folder, removed along with this object, outlives the function and caFile
  // stays readable.
  static QTemporaryDir folder;
  check(folder.isValid(), "temporary folder");
  TestPki pki;

  Key caKey = newKey();
  Cert ca = makeCertificate(caKey.get(), "Tavrino test CA", nullptr, nullptr, true);
  Key serverKey = newKey();
  Cert server = makeCertificate(serverKey.get(), "127.0.0.1", ca.get(), caKey.get(), false);

  Key rogueKey = newKey();
  Cert rogue = makeCertificate(rogueKey.get(), "Unknown test CA", nullptr, nullptr, true);
  Key otherKey = newKey();
  // Same name and address as the server certificate, so only the issuer, absent from pki.ca, sets
  // it apart.
  Cert other = makeCertificate(otherKey.get(), "127.0.0.1", rogue.get(), rogueKey.get(), false);

  pki.ca = toQt(ca.get());
  pki.server = {toQt(server.get()), toQt(serverKey.get())};
  pki.untrusted = {toQt(other.get()), toQt(otherKey.get())};
  Key selfKey = newKey();
  Cert self = makeCertificate(selfKey.get(), "127.0.0.1", nullptr, selfKey.get(), false);
  pki.selfSigned = {toQt(self.get()), toQt(selfKey.get())};
  pki.caFile = folder.filePath("test-ca.pem");
  // The file is flushed and closed when it goes out of scope, before a caller can see its path.
  QFile file(pki.caFile);
  check(file.open(QIODevice::WriteOnly), "CA file");
  file.write(pki.ca.toPem());
  return pki;
}

}  // namespace

const TestPki& testPki() {
  static const TestPki pki = makePki();
  return pki;
}

}  // namespace test_support
