// Write and read-back of one value through the store channel, each beside its
// floor measured in the same run: the same bytes encrypted with AES-256-GCM
// and written as a plain file (fsync, rename, fsync of the folder), and that
// file read back and decrypted in place. Rounds alternate the store and the
// floor; medians are printed, with store / floor per size.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QCoreApplication>

#include "bench/bench_support.h"
#include "tests/support/test_messenger.h"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::median;
using bench::msSince;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "store_bench: %s\n", what);
  std::exit(1);
}

double storeWrite(test_support::TestMessenger& m, const std::string& value) {
  // Made before the clock starts: the program's callers move their text in.
  embedding::Json arguments = {{"key", "bench.value"}, {"value", value}};
  auto start = Clock::now();
  auto w = m.call(embedding::kCatalogChannel, "write", std::move(arguments));
  const double ms = msSince(start);
  if (!w.isValue()) fail(w.message.c_str());
  return ms;
}

double storeRead(test_support::TestMessenger& m, std::size_t size) {
  auto start = Clock::now();
  auto r = m.call(embedding::kCatalogChannel, "read", embedding::Json{{"key", "bench.value"}});
  const double ms = msSince(start);
  if (!r.isValue() || !r.value.is_string() || r.value.get_ref<const std::string&>().size() != size)
    fail(r.message.c_str());
  return ms;
}

// The floor's own encryption: what the store must do at the least.
struct Cipher {
  unsigned char key[32];
  Cipher() { RAND_bytes(key, sizeof key); }

  std::string seal(const std::string& plain) const {
    std::string blob(12 + plain.size() + 16, '\0');
    auto* out = reinterpret_cast<unsigned char*>(blob.data());
    RAND_bytes(out, 12);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, out);
    EVP_EncryptUpdate(ctx, out + 12, &n, reinterpret_cast<const unsigned char*>(plain.data()),
                      static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx, out + 12 + n, &n);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out + 12 + plain.size());
    EVP_CIPHER_CTX_free(ctx);
    return blob;
  }

  bool open(unsigned char* blob, std::size_t size) const {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    const std::size_t text = size - 28;
    EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, blob);
    EVP_DecryptUpdate(ctx, blob + 12, &n, blob + 12, static_cast<int>(text));
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, blob + 12 + text);
    const bool ok = EVP_DecryptFinal_ex(ctx, blob + 12 + n, &n) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok;
  }
};

double floorWrite(const fs::path& folder, const Cipher& cipher, const std::string& value) {
  const fs::path target = folder / "plain.bin";
  const fs::path temp = folder / "plain.bin.tmp";
  auto start = Clock::now();
  const std::string blob = cipher.seal(value);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || ::write(fd, blob.data(), blob.size()) != static_cast<ssize_t>(blob.size()) || ::fsync(fd) != 0)
    fail("floor write");
  ::close(fd);
  ::rename(temp.c_str(), target.c_str());
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  ::fsync(dir);
  ::close(dir);
  return msSince(start);
}

double floorRead(const fs::path& folder, const Cipher& cipher, std::size_t size) {
  auto start = Clock::now();
  int fd = ::open((folder / "plain.bin").c_str(), O_RDONLY);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) fail("floor read");
  const auto bytes = static_cast<std::size_t>(st.st_size);
  // Not zero-filled: the least a read can cost.
  std::unique_ptr<unsigned char[]> blob(new unsigned char[bytes]);
  if (::read(fd, blob.get(), bytes) != static_cast<ssize_t>(bytes)) fail("floor read");
  ::close(fd);
  if (!cipher.open(blob.get(), bytes) || bytes - 28 != size) fail("floor decrypt");
  return msSince(start);
}

}  // namespace

int main(int argc, char** argv) {
  // Large buffers come fresh from the system for the store and the floor
  // alike: glibc's moving threshold would otherwise let whichever side frees
  // last reuse warm pages, and the ratio would measure the heap's history.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  QCoreApplication app(argc, argv);
  test_support::TestMessenger m;
  fs::create_directories(m.dataFolder());
  const Cipher cipher;
  struct Size {
    const char* name;
    size_t bytes;
    int rounds;
  };
  const Size sizes[] = {{"1 KB", 1024, 201}, {"1 MB", 1024 * 1024, 41}, {"26 MB", 26'214'400, 9}};
  std::printf("store_bench: medians of alternating rounds; the floor encrypts, writes and reads the same bytes\n");
  std::printf("%-8s %12s %12s %8s %12s %12s %8s %8s\n", "size", "write ms", "floor ms", "ratio", "read ms", "floor ms",
              "ratio", "both");
  for (const auto& size : sizes) {
    std::string value(size.bytes, '\0');
    for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<char>('a' + i % 26);
    storeWrite(m, value);  // first use creates the key and the folder
    floorWrite(m.dataFolder(), cipher, value);
    std::vector<double> writes, reads, floorWrites, floorReads, both, floorBoth;
    for (int round = 0; round < size.rounds; ++round) {
      writes.push_back(storeWrite(m, value));
      reads.push_back(storeRead(m, value.size()));
      floorWrites.push_back(floorWrite(m.dataFolder(), cipher, value));
      floorReads.push_back(floorRead(m.dataFolder(), cipher, value.size()));
      both.push_back(writes.back() + reads.back());
      floorBoth.push_back(floorWrites.back() + floorReads.back());
    }
    std::printf("%-8s %12.3f %12.3f %8.2f %12.3f %12.3f %8.2f %8.2f\n", size.name, median(writes), median(floorWrites),
                median(writes) / median(floorWrites), median(reads), median(floorReads),
                median(reads) / median(floorReads), median(both) / median(floorBoth));
  }
  return 0;
}
