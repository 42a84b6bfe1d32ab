/*
 * Builds a small two-level certificate chain with OpenSSL and keeps it on disk as three PEM files.
 * generate() makes an authority that signs itself, then a server certificate signed with the
 * authority's key, and returns both with the server's key. keptOrNew() returns the stored set if
 * it is complete and lasts() accepts the server certificate; otherwise it replaces the whole set.
 * The authority's private key is never returned or written, so a new server certificate always
 * comes with a new authority. A failed check() throws, and the Owned handles release whatever was
 * built so far.
 */
#include "tools/demo_service/demo_tls.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace demo_tls {
namespace {

// One deleter for the OpenSSL types used here: the pointer's type picks the overload, so Owned<T>
// needs no deleter argument.
struct Free {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
  void operator()(BIGNUM* p) const { BN_free(p); }
  void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Free>;

void check(bool ok, const char* step) {
  if (!ok) throw std::runtime_error(std::string("TLS: ") + step);
}

Owned<EVP_PKEY> makeKey() {
  Owned<EVP_PKEY> key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation");
  return key;
}

// Fills the certificate's own serial field in place with up to 120 random bits, 15 bytes, which
// stays below the 20 bytes X.509 allows.
void randomSerial(X509* cert) {
  Owned<BIGNUM> serial(BN_new());
  check(serial && BN_rand(serial.get(), 120, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1, "serial");
  check(BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert)) != nullptr, "serial");
}

// The context lets OpenSSL compute values such as "hash" from the subject's key and "keyid" from
// the issuer's key identifier, so both must be set beforehand. X509_add_ext stores a copy, hence
// ext is still freed here.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  Owned<X509_EXTENSION> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  check(ext != nullptr && X509_add_ext(cert, ext.get(), -1) == 1, "extension");
}

// Returns an unsigned certificate without an issuer; the caller sets the issuer, adds extensions
// and signs last.
Owned<X509> makeCert(EVP_PKEY* key, const char* commonName, long days) {
  Owned<X509> cert(X509_new());
  check(cert != nullptr, "certificate");
  // The field counts from zero: 2 means X.509 version 3, which extensions require.
  check(X509_set_version(cert.get(), 2) == 1, "version");
  randomSerial(cert.get());
  // An hour back so a slightly late clock still accepts it.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  // The product is a long: 30 days give 2,592,000 seconds, which fits even where long has 32 bits.
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 24 * 3600);
  check(X509_set_pubkey(cert.get(), key) == 1, "public key");
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("TavrinoShop demo"), -1,
                             -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  return cert;
}

std::string pem(X509* cert) {
  Owned<BIO> bio(BIO_new(BIO_s_mem()));
  check(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "PEM");
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  // The bytes belong to the BIO, so they are copied before it is freed on return.
  return std::string(data, static_cast<std::size_t>(size));
}

std::string pem(EVP_PKEY* key) {
  Owned<BIO> bio(BIO_new(BIO_s_mem()));
  check(bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "PEM");
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

Credentials generate() {
  Owned<EVP_PKEY> caKey = makeKey();
  Owned<X509> ca = makeCert(caKey.get(), "TavrinoShop demo authority", 30);
  check(X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get())) == 1, "issuer");
  // With pathlen:0 the authority may issue end certificates but no further authorities.
  addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
  addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // Must precede the server's "keyid:always", which copies this identifier and fails without it.
  addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  // The signature covers all fields and extensions, so nothing may be changed after it.
  check(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0, "CA signature");

  Owned<EVP_PKEY> key = makeKey();
  Owned<X509> server = makeCert(key.get(), "127.0.0.1", 30);
  check(X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get())) == 1, "issuer");
  addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
  addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  // Clients match the host against these entries; an address needs the IP form, not DNS.
  addExtension(server.get(), ca.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
  check(X509_sign(server.get(), caKey.get(), EVP_sha256()) > 0, "server signature");

  return Credentials{pem(ca.get()), pem(server.get()), pem(key.get())};
}

namespace {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  // A file that is missing or can't be opened gives an empty string, which keptOrNew() takes as
  // not stored.
  return in ? out.str() : std::string();
}

void writeFile(const std::filesystem::path& path, const std::string& text, bool secret) {
  namespace fs = std::filesystem;
  const fs::path part = path.string() + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    // Permissions are narrowed while the file is still empty, before the key's text goes in.
    if (secret) fs::permissions(part, fs::perms::owner_read | fs::perms::owner_write);
    out << text;
    check(static_cast<bool>(out), "write");
  }
  // The stream is closed by the block above before the finished file takes its final name.
  fs::rename(part, path);
}

// A server certificate that parses and stays valid for at least a day.
bool lasts(const std::string& certificate) {
  Owned<BIO> bio(BIO_new_mem_buf(certificate.data(), static_cast<int>(certificate.size())));
  if (!bio) return false;
  Owned<X509> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  if (!cert) return false;
  std::time_t tomorrow = std::time(nullptr) + 24 * 3600;
  // X509_cmp_time gives 0 for an unreadable time, so that counts as expired too. A 30-day
  // certificate is reused for about 29 days.
  return X509_cmp_time(X509_get0_notAfter(cert.get()), &tomorrow) > 0;
}

}  // namespace

Credentials keptOrNew(const std::string& folder) {
  namespace fs = std::filesystem;
  const fs::path dir(folder);
  fs::create_directories(dir);
  Credentials kept{readFile(dir / "authority.pem"), readFile(dir / "server.pem"), readFile(dir / "server-key.pem")};
  // The three files belong together, so one missing part renews them all.
  if (!kept.caPem.empty() && !kept.serverKeyPem.empty() && lasts(kept.serverCertPem)) return kept;
  Credentials made = generate();
  writeFile(dir / "server-key.pem", made.serverKeyPem, true);
  writeFile(dir / "server.pem", made.serverCertPem, false);
  writeFile(dir / "authority.pem", made.caPem, false);
  return made;
}

}  // namespace demo_tls
