// The byte stream of an 80 mm ticket of 60 and of 200 product lines, beside
// the floor: filling a white picture of the same size, drawing nothing, and
// thresholding it to raster bands. Prints ticket / floor per size.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QImage>

#include "app/printing/windows_bluetooth_printer.h"
#include "tests/support/await.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace wbp = windows_bluetooth_printer;

Json ticket(int lines) {
  Json document = Json::parse(R"({"company_name": "Boutique Azur", "company_address": "12 rue Capois",
    "created_at": "2024-05-02 10:11:12", "session": 1042, "client_name": "Marie Joseph",
    "subtotal": 1000, "total": 1000, "paid": 1000, "currency_label": "HTG", "cashier": "Ana"})");
  document["lines"] = Json::array();
  for (int i = 0; i < lines; ++i) {
    document["lines"].push_back({{"name", "Article numéro " + std::to_string(i)}, {"quantity", i % 7 + 1},
                                 {"unit", "pièce"}, {"price", 12.5}, {"total", 12.5 * (i % 7 + 1)}});
  }
  return document;
}

// Median of the runs, in milliseconds.
template <typename F>
double median(int runs, F&& run) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    run();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Rows of bitmap in a stream: its size less the framing and band headers.
int bitmapRows(const wbp::Bytes& bytes) {
  std::size_t at = 5, rows = 0;
  while (at + 3 < bytes.size()) {
    std::size_t n = bytes[at + 6] | (bytes[at + 7] << 8);
    rows += n;
    at += 8 + n * 72;
  }
  return static_cast<int>(rows);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::printf("%-10s %10s %8s %12s %12s %10s %8s\n", "ticket", "bytes", "dots", "ticket ms", "async ms", "floor ms",
              "ratio");
  for (int lines : {60, 200}) {
    const Json document = ticket(lines);
    wbp::Bytes bytes = wbp::renderReceiptBytes(document, 80);
    const int height = bitmapRows(bytes);
    const int runs = lines == 60 ? 40 : 15;
    double made = median(runs, [&] { bytes = wbp::renderReceiptBytes(document, 80); });
    double awaited = median(runs, [&] { bytes = test_support::await(wbp::bluetoothReceiptBytes(document, 80)); });
    double floor = median(runs, [&] {
      QImage picture(576, height, QImage::Format_RGBA8888);
      picture.fill(Qt::white);
      wbp::Bytes bands = wbp::escPosRaster(picture.constBits(), static_cast<std::size_t>(picture.sizeInBytes()), 576,
                                           height);
      if (bands.empty()) std::abort();
    });
    std::printf("%3d lines  %10zu %8d %12.2f %12.2f %10.2f %8.1f\n", lines, bytes.size(), height, made, awaited, floor,
                awaited / floor);
  }
  return 0;
}
