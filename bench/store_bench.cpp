// Write and read-back of one value through the store channel, beside the same
// bytes written as a plain file (fsync, rename, fsync of the folder) and read
// back: the floor. Prints store / floor per size.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>

#include "tests/support/test_messenger.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double storeRound(test_support::TestMessenger& m, const std::string& value, int rounds) {
  auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) {
    auto w = m.call(embedding::kCatalogChannel, "write", embedding::Json{{"key", "bench.value"}, {"value", value}});
    auto r = m.call(embedding::kCatalogChannel, "read", embedding::Json{{"key", "bench.value"}});
    if (!w.isValue() || !r.isValue() || r.value.get_ref<const std::string&>().size() != value.size()) {
      std::fprintf(stderr, "store failed: %s %s\n", w.message.c_str(), r.message.c_str());
      std::exit(1);
    }
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / rounds;
}

double floorRound(const fs::path& folder, const std::string& value, int rounds) {
  const fs::path target = folder / "plain.bin";
  const fs::path temp = folder / "plain.bin.tmp";
  auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) {
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, value.data(), value.size()) != static_cast<ssize_t>(value.size()) || ::fsync(fd) != 0) {
      std::perror("floor write");
      std::exit(1);
    }
    ::close(fd);
    ::rename(temp.c_str(), target.c_str());
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    ::fsync(dir);
    ::close(dir);
    std::ifstream in(target, std::ios::binary);
    std::string back(value.size(), '\0');
    in.read(back.data(), static_cast<std::streamsize>(back.size()));
    if (in.gcount() != static_cast<std::streamsize>(value.size())) std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / rounds;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  test_support::TestMessenger m;
  fs::create_directories(m.dataFolder());
  struct Size {
    const char* name;
    size_t bytes;
    int rounds;
  };
  const Size sizes[] = {{"1 KB", 1024, 200}, {"1 MB", 1024 * 1024, 20}, {"26 MB", 26'214'400, 3}};
  std::printf("%-8s %14s %14s %8s\n", "size", "store ms/op", "floor ms/op", "ratio");
  for (const auto& size : sizes) {
    std::string value(size.bytes, '\0');
    for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<char>('a' + i % 26);
    storeRound(m, value, 1);  // first use creates the key and the folder
    double store = storeRound(m, value, size.rounds);
    double plain = floorRound(m.dataFolder(), value, size.rounds);
    std::printf("%-8s %14.3f %14.3f %8.2f\n", size.name, store, plain, store / plain);
  }
  return 0;
}
