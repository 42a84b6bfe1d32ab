/*
 * Draws ticket rows into pictures, reduces them to one bit per dot and packs them into a single
 * ESC/POS byte stream. A TicketStream opens with a printer reset, takes an optional logo, then one
 * band per layout row, and closes with a paper feed; each picture passes through appendRaster,
 * which cuts it into blocks of at most 128 lines. bluetoothReceiptBytes computes the layout on the
 * calling thread and leaves the drawing to a worker, whose errors come back as data and are thrown
 * again after the await. printReceipt sends the finished stream through the printer channel, so a
 * failed rendering sends nothing.
 */
#include "app/printing/windows_bluetooth_printer.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include <QBuffer>
#include <QByteArray>
#include <QCoroFuture>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTextLayout>
#include <QtConcurrent>

#include "app/core/channel.h"
#include "app/core/local_store.h"
#include "app/printing/document_map.h"
#include "app/printing/ticket_fonts.h"
#include "app/printing/windows_thermal_layout.h"

namespace windows_bluetooth_printer {
namespace {

using document_map::geometry;

constexpr int kMaxBandRows = 128;
constexpr double kMaxBandHeight = 12'000;
constexpr std::size_t kMaxStreamBytes = 1'900'000;
// 72 dots per inch: a font's point size is then its size in dots.
constexpr int kDotsPerMeter = 2835;

// Eight opaque white RGBA pixels, the input of one output byte: 8 × 4 = 32 bytes.
constexpr std::uint8_t kWhiteRun[32] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                        255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};

// Eight pixels share one byte, hence a width divisible by 8. At 576 wide a line takes 72 bytes,
// and 300 lines become blocks of 128, 128 and 44, each with its own 8-byte header: 300 × 72 + 3 ×
// 8 = 21624 bytes, just what is reserved.
void appendRaster(Bytes& out, const std::uint8_t* pixels, std::size_t size, int width, int height) {
  if (width < 1 || width > 576 || width % 8 != 0 || height < 1 ||
      size != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
    throw std::invalid_argument("Dimensions du ticket invalides");
  }
  const int rowBytes = width / 8;
  out.reserve(out.size() + static_cast<std::size_t>(rowBytes) * height + (height / kMaxBandRows + 1) * 8);
  for (int top = 0; top < height; top += kMaxBandRows) {
    const int rows = std::min(kMaxBandRows, height - top);
    // GS v 0 in normal size, then the width in bytes and the height in lines, both low byte first:
    // 72 and 128 give 48 00 80 00 in hexadecimal.
    const std::uint8_t header[] = {0x1D, 0x76, 0x30, 0x00,
                                   static_cast<std::uint8_t>(rowBytes & 0xFF), static_cast<std::uint8_t>(rowBytes >> 8),
                                   static_cast<std::uint8_t>(rows & 0xFF), static_cast<std::uint8_t>(rows >> 8)};
    out.insert(out.end(), std::begin(header), std::end(header));
    for (int i = 0; i < rows; ++i) {
      const std::uint8_t* pixel = pixels + static_cast<std::size_t>(top + i) * width * 4;
      for (int byte = 0; byte < rowBytes; ++byte) {
        // Most of a ticket is white paper: eight opaque white pixels print nothing.
        if (std::memcmp(pixel, kWhiteRun, sizeof kWhiteRun) == 0) {
          out.push_back(0);
          pixel += sizeof kWhiteRun;
          continue;
        }
        std::uint8_t bits = 0;
        for (int bit = 0; bit < 8; ++bit, pixel += 4) {
          // The leftmost pixel is the highest bit: dark pixels at positions 0 and 7 give 0x81.
          if (isDark(pixel[0], pixel[1], pixel[2], pixel[3])) bits |= static_cast<std::uint8_t>(0x80 >> bit);
        }
        out.push_back(bits);
      }
    }
  }
}

// A white picture D wide, at 72 dots per inch.
QImage whitePicture(int dots, int height) {
  QImage picture(dots, height, QImage::Format_RGBA8888);
  if (picture.isNull()) throw std::runtime_error("Rendu du ticket impossible");
  picture.setDotsPerMeterX(kDotsPerMeter);
  picture.setDotsPerMeterY(kDotsPerMeter);
  picture.fill(Qt::white);
  return picture;
}

class TicketStream {
 public:
  explicit TicketStream(int dots) : dots_(dots) {
    // ESC @ resets the printer, so modes set by an earlier job do not apply; ESC a 0 selects left
    // alignment.
    bytes_ = {0x1B, 0x40, 0x1B, 0x61, 0x00};
  }

  void appendBand(const QImage& picture) {
    // RGBA8888 takes 4 bytes per pixel, so its lines have no padding and sizeInBytes equals width
    // × height × 4, as appendRaster demands.
    appendRaster(bytes_, picture.constBits(), static_cast<std::size_t>(picture.sizeInBytes()), picture.width(),
                 picture.height());
    if (bytes_.size() > kMaxStreamBytes) {
      throw std::runtime_error("Ticket trop long pour une seule impression Bluetooth.");
    }
  }

  void appendLogo(const std::string& base64) {
    QImage image = decodeLogo(base64);
    // A logo that is empty, not base64 or not a readable picture is skipped, and the ticket prints
    // without it.
    if (image.isNull()) return;
    // The logo fits a box 30 % of the width, starting at 35 % and so centred, its proportions
    // kept. On 576 dots the box is 172.8 by 127: a 400 × 200 logo is scaled by 0.432 to 172.8 ×
    // 86.4. The 8 extra lines below stay white.
    const double box = 0.3 * dots_;
    const int logoHeight = static_cast<int>(std::ceil(0.22 * dots_));
    QImage band = whitePicture(dots_, logoHeight + 8);
    {
      QPainter painter(&band);
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      const double scale = std::min(box / image.width(), logoHeight / static_cast<double>(image.height()));
      const double w = image.width() * scale, h = image.height() * scale;
      painter.drawImage(QRectF(0.35 * dots_ + (box - w) / 2, (logoHeight - h) / 2, w, h), image);
    }
    appendBand(band);
  }

  // Works in two passes: the cells are laid out first, since the tallest one decides the height of
  // the picture, then drawn into it. Layout units are scaled by dots / 576, so on 58 mm paper (384
  // dots) a width of 570 becomes 380.
  void appendRow(const Json& row) {
    const double s = dots_ / 576.0;
    const double padding = geometry(row, "padding");
    const bool rule = document_map::isTrue(row, "rule");
    const Json& cells = document_map::member(row, "cells");
    // Text is measured against a device with the same resolution as the final picture; otherwise
    // line breaks and heights would differ from what is drawn.
    QImage measure(8, 8, QImage::Format_RGBA8888);
    measure.setDotsPerMeterX(kDotsPerMeter);
    measure.setDotsPerMeterY(kDotsPerMeter);

    struct Laid {
      std::unique_ptr<QTextLayout> layout;
      QPointF at;
    };
    std::vector<Laid> laid;
    // A rule needs room for its line at 3; an empty row still gets one line, because a picture of
    // height 0 would be null.
    double height = rule ? 6 : 1;
    if (cells.is_array()) {
      for (const Json& cell : cells) {
        QString content = QString::fromStdString(document_map::text(cell, "text"));
        // QTextLayout breaks at the line separator and not at a plain newline. The CR LF pair is
        // replaced first, or its CR would be left in the text.
        content.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
        content.replace(QLatin1Char('\n'), QChar::LineSeparator);
        QFont font = ticket_fonts::ticketFont(ticket_fonts::monospaceFamilies(), QFont::Monospace,
                                              geometry(cell, "size") * s, document_map::isTrue(cell, "bold"),
                                              document_map::isTrue(cell, "italic"));
        auto layout = std::make_unique<QTextLayout>(content, font, &measure);
        const std::string align = document_map::text(cell, "align");
        QTextOption option(align == "right" ? Qt::AlignRight : align == "center" ? Qt::AlignHCenter : Qt::AlignLeft);
        option.setTextDirection(Qt::LeftToRight);
        // singleLine keeps the first line alone: without wrapping it may run past its width, and
        // the loop below stops before a second one.
        const bool single = document_map::isTrue(cell, "singleLine");
        option.setWrapMode(single ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout->setTextOption(option);
        const double width = std::max(0.0, geometry(cell, "width") * s);
        double textHeight = 0;
        layout->beginLayout();
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
          line.setLineWidth(width);
          line.setPosition(QPointF(0, textHeight));
          textHeight += line.height();
          if (single) break;
        }
        layout->endLayout();
        height = std::max(height, textHeight + 2 * padding * s);
        laid.push_back({std::move(layout), QPointF(geometry(cell, "x") * s, padding * s)});
      }
    }

    const double bandHeight = std::ceil(height);
    // Tested before the cast to int and the allocation, so an absurd size fails with a message.
    // The negated form also refuses NaN.
    if (!(bandHeight <= kMaxBandHeight)) throw std::runtime_error("Une ligne est trop longue pour le ticket.");
    QImage picture = whitePicture(dots_, static_cast<int>(bandHeight));
    {
      QPainter painter(&picture);
      painter.setPen(Qt::black);
      if (rule) {
        // With margin 3 the line covers 3 to 573 on 576 dots, and 2 to 382 on 384. Its height in
        // the band and its thickness are in dots and do not scale.
        const double margin = document_map::has(row, "margin") ? geometry(row, "margin") : 3.0;
        painter.fillRect(QRectF(margin * s, 3, dots_ - 2 * margin * s, 1), Qt::black);
      }
      for (const Laid& cell : laid) cell.layout->draw(&painter, cell.at);
    }
    appendBand(picture);
  }

  // ESC d 4 feeds four lines after the last band. The bytes are moved out, so the stream is spent
  // after this call.
  Bytes finish() {
    bytes_.insert(bytes_.end(), {0x1B, 0x64, 0x04});
    return std::move(bytes_);
  }

 private:
  static QImage decodeLogo(const std::string& base64) {
    if (base64.empty()) return {};
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(base64),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) return {};
    QBuffer buffer(&decoded.decoded);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return reader.read();
  }

  int dots_;
  Bytes bytes_;
};

int dotsFor(int paper) {
  if (paper == 58) return 384;
  if (paper == 80) return 576;
  throw std::invalid_argument("Papier 58 ou 80 mm requis");
}

Bytes renderRows(const Json& rows, const Json& logo, int dots) {
  TicketStream stream(dots);
  if (logo.is_string()) stream.appendLogo(logo.get<std::string>());
  for (const Json& row : rows) stream.appendRow(row);
  return stream.finish();
}

// What the worker hands back: exceptions do not cross the thread.
struct Rendered {
  Bytes bytes;
  bool invalid = false;
  std::string failure;
};

// invalid_argument is itself a std::exception, so its handler has to stand first; the flag lets
// the awaiting side throw the same type again.
Rendered renderOnWorker(const Json& rows, const Json& logo, int dots) {
  Rendered out;
  try {
    out.bytes = renderRows(rows, logo, dots);
  } catch (const std::invalid_argument& e) {
    out.invalid = true;
    out.failure = e.what();
  } catch (const std::exception& e) {
    out.failure = e.what();
    // The caller reads an empty failure as success, so a wordless exception gets a text.
    if (out.failure.empty()) out.failure = "Rendu du ticket impossible";
  }
  return out;
}

// A plain function takes the copies: lambdas capturing coroutine parameters
// are miscompiled by g++ 12.
QFuture<Rendered> startRender(Json rows, Json logo, int dots) {
  return QtConcurrent::run([rows = std::move(rows), logo = std::move(logo), dots]() {
    return renderOnWorker(rows, logo, dots);
  });
}

}  // namespace

Bytes escPosRaster(const std::uint8_t* pixels, std::size_t size, int width, int height) {
  Bytes out;
  appendRaster(out, pixels, size, width, height);
  return out;
}

Bytes renderReceiptBytes(const Json& document, int paper) {
  const int dots = dotsFor(paper);
  return renderRows(windows_thermal_layout::windowsThermalLayout(document, paper),
                    document_map::member(document, "receipt_logo"), dots);
}

QCoro::Task<Bytes> bluetoothReceiptBytes(Json document, int paper) {
  // The paper is checked first, so an unsupported one fails before any layout work.
  const int dots = dotsFor(paper);
  Json rows = windows_thermal_layout::windowsThermalLayout(document, paper);
  QFuture<Rendered> future = startRender(std::move(rows), document_map::member(document, "receipt_logo"), dots);
  Rendered rendered = co_await future;
  if (!rendered.failure.empty()) {
    if (rendered.invalid) throw std::invalid_argument(rendered.failure);
    throw std::runtime_error(rendered.failure);
  }
  co_return std::move(rendered.bytes);
}

}  // namespace windows_bluetooth_printer

QCoro::Task<void> WindowsBluetoothPrinter::printReceipt(Json document, Json printer, int paper) {
  windows_bluetooth_printer::Bytes bytes = co_await windows_bluetooth_printer::bluetoothReceiptBytes(std::move(document), paper);
  Json arguments = Json::object();
  arguments["address"] = document_map::member(printer, "address");
  arguments["bytes"] = Json::binary(std::move(bytes));
  co_await channel::invoke(embedding::kBluetoothPrinterChannel, "print", std::move(arguments));
}

QCoro::Task<Json> WindowsBluetoothPrinter::devices() {
  Json answer = co_await channel::invoke(embedding::kBluetoothPrinterChannel, "devices", Json());
  Json list = Json::array();
  if (!answer.is_array()) co_return list;
  for (const Json& device : answer) {
    Json entry = Json::object();
    // Each entry gets all three keys as text, so readers need not test for them.
    for (const char* key : {"name", "port", "address"}) entry[key] = document_map::text(device, key);
    list.push_back(std::move(entry));
  }
  co_return list;
}

QCoro::Task<std::optional<Json>> WindowsBluetoothPrinter::selected() {
  std::optional<std::string> stored = co_await local_store::read("windows-bluetooth-printer");
  if (!stored) co_return std::nullopt;
  // Parsing without exceptions: a damaged record comes out as discarded and counts as no printer
  // chosen, like a missing one.
  Json record = Json::parse(*stored, nullptr, false);
  if (record.is_discarded() || !record.is_object()) co_return std::nullopt;
  co_return record;
}
