#pragma once
// Raster tickets for Bluetooth thermal printers: every row of the thermal
// layout drawn into a bitmap as wide as the print head, sent as ESC/POS
// raster bands through the host's printer channel.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <QCoroTask>

#include "embedding/json.h"

namespace windows_bluetooth_printer {

using Bytes = std::vector<std::uint8_t>;

// The byte stream of one ticket for paper 58 or 80. Fails with
// std::invalid_argument ("Papier 58 ou 80 mm requis", a bad layout) or
// std::runtime_error (a row too tall, a bitmap not drawn, a stream too long),
// each carrying its French message. Rendering runs on a worker thread.
QCoro::Task<Bytes> bluetoothReceiptBytes(Json document, int paper);
// The same, computed on the calling thread.
Bytes renderReceiptBytes(const Json& document, int paper);

// The raster bands (GS v 0) of a bitmap of height rows of width RGBA pixels.
// Throws std::invalid_argument "Dimensions du ticket invalides".
Bytes escPosRaster(const std::uint8_t* pixels, std::size_t size, int width, int height);
inline Bytes escPosRaster(const Bytes& pixels, int width, int height) {
  return escPosRaster(pixels.data(), pixels.size(), width, height);
}

// Whether a pixel prints: its luminance laid over white paper is below 170.
inline bool isDark(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  // ((299R + 587G + 114B) / 1000 × A + 255 × (255 − A)) / 255 < 170, in
  // integers: both sides multiplied by 255 000 keep the comparison exact.
  return (299 * r + 587 * g + 114 * b) * a + 255'000 * (255 - a) < 170 * 255'000;
}

}  // namespace windows_bluetooth_printer

class WindowsBluetoothPrinter {
 public:
  // Builds the ticket, then hands it to the host's "print"; a host failure
  // arrives as ChannelError with the host's code and message.
  static QCoro::Task<void> printReceipt(Json document, Json printer, int paper);
  // The host's paired printers, each {"name", "port", "address"}.
  static QCoro::Task<Json> devices();
  // The printer record stored under "windows-bluetooth-printer", if any.
  static QCoro::Task<std::optional<Json>> selected();
};
