// Writes goods-receipt journal entries to one file, numbered from 1, until it
// is killed; prints each number once its write has returned.
#include <cstdio>
#include <string>

#include "app/stock/windows_stock_receipts_journal.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const QString path = QString::fromLocal8Bit(argv[1]);
  // A body of some size, so that a kill can land inside a write.
  const std::string filler(64 * 1024, 'x');
  for (long n = 1;; ++n) {
    Json entry = Json::object();
    entry["action"] = "stock_receipt_save";
    entry["body"] = {{"n", n}, {"comment", filler}};
    entry["key"] = "stock:" + std::to_string(n);
    windows_stock_receipts::writePendingFile(path, entry);
    std::printf("%ld\n", n);
    std::fflush(stdout);
  }
}
