/*
 * Follows a receipt from its JSON document to the Bluetooth printer channel. The raster tests give
 * escPosRaster painted bitmaps and check the bytes; the receipt tests render whole documents with
 * bluetoothReceiptBytes and read the stream back into bands. The channel tests put a recording
 * handler on TestMessenger, so they see the exact call that printReceipt makes, or that it makes
 * none. That messenger has to exist before FakePrinter, which registers on it.
 */
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>

#include <gtest/gtest.h>

#include "app/core/channel.h"
#include "app/core/local_store.h"
#include "app/printing/ticket_fonts.h"
#include "app/printing/windows_bluetooth_printer.h"
#include "tests/printing/printing_fixtures.h"
#include "tests/support/await.h"
#include "tests/support/test_images.h"
#include "tests/support/test_messenger.h"

namespace {

namespace wbp = windows_bluetooth_printer;
using wbp::Bytes;

// A bitmap of RGBA pixels, white unless painted.
struct Bitmap {
  int width, height;
  Bytes pixels;
  // The cast makes the whole product a size_t, so it is not computed in int. Filling with 255
  // covers alpha too: an unpainted pixel is opaque white.
  Bitmap(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h * 4, 255) {}
  void set(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    // Rows follow each other without padding, four bytes a pixel. In a 576 x 300 bitmap, (575,
    // 299) starts at (299 * 576 + 575) * 4 = 691196, the last four of 691200 bytes. x and y must
    // lie inside the bitmap.
    std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
    p[0] = r, p[1] = g, p[2] = b, p[3] = a;
  }
};

// escPosRaster returns bare bands. Putting the opening and closing bytes of a ticket around them
// lets a raster test use readStream, the same reader as the full tickets.
Bytes framed(const Bytes& bands) {
  static const Bytes prologue = {0x1B, 0x40, 0x1B, 0x61, 0x00}, end = {0x1B, 0x64, 0x04};
  Bytes out;
  out.reserve(prologue.size() + bands.size() + end.size());
  for (const Bytes* part : {&prologue, &bands, &end}) out.insert(out.end(), part->begin(), part->end());
  return out;
}

TEST(EscPosRaster, SplitsTallBitmapsIntoBandsOf128Rows) {
  // At 8 dots a byte, 576 dots make 72 bytes a row, and 300 rows split as 128 + 128 + 44. The
  // black pixels in opposite corners mark the first and the last bit of the output.
  Bitmap bitmap(576, 300);
  bitmap.set(0, 0, 0, 0, 0, 255);
  bitmap.set(575, 299, 0, 0, 0, 255);
  Bytes bands = wbp::escPosRaster(bitmap.pixels, bitmap.width, bitmap.height);
  printing_test::Stream stream = printing_test::readStream(framed(bands));
  ASSERT_TRUE(stream.framed);
  ASSERT_EQ(stream.bands.size(), 3u);
  EXPECT_EQ(stream.bands[0].rows, 128);
  EXPECT_EQ(stream.bands[1].rows, 128);
  EXPECT_EQ(stream.bands[2].rows, 44);
  EXPECT_EQ(bands.size(), 3 * 8 + 300 * 72u);
  // Header of the first band: GS v 0, mode 0, xL 72 xH 0, yL 128 yH 0.
  EXPECT_EQ(Bytes(bands.begin(), bands.begin() + 8), (Bytes{0x1D, 0x76, 0x30, 0x00, 72, 0, 128, 0}));
  EXPECT_EQ(stream.bands[0].data[0], 0x80);
  // Dot 575 is the eighth dot of byte 71, hence the lowest bit, and row 299 is row 43 of the third
  // band.
  EXPECT_EQ(stream.bands[2].data.back(), 0x01);
}

TEST(EscPosRaster, LeftmostPixelIsTheHighBit) {
  Bitmap bitmap(384, 1);
  // 9 = 8 + 1, the second dot of the second data byte: 0x80 >> 1 = 0x40. The data starts at index
  // 8, after the header, so that byte is bands[9].
  bitmap.set(9, 0, 0, 0, 0, 255);
  bitmap.set(383, 0, 0, 0, 0, 255);
  Bytes bands = wbp::escPosRaster(bitmap.pixels, 384, 1);
  ASSERT_EQ(bands.size(), 8 + 48u);
  EXPECT_EQ(bands[4], 48);
  EXPECT_EQ(bands[5], 0);
  EXPECT_EQ(bands[6], 1);
  EXPECT_EQ(bands[8], 0x00);
  EXPECT_EQ(bands[9], 0x40);
  EXPECT_EQ(bands.back(), 0x01);
}

// The table fits a pixel laid over white before it is judged. Opaque grey turns light between 169
// and 170; black at alpha 90 comes out as 255 - 90 = 165, dark, and at alpha 80 as 175, light.
// Black with alpha 0 is therefore white paper.
TEST(EscPosRaster, DarknessThreshold) {
  struct Case {
    std::uint8_t r, g, b, a;
    bool dark;
  };
  const std::vector<Case> cases = {
      {255, 255, 255, 255, false}, {0, 0, 0, 0, false},       {0, 0, 0, 255, true},
      {128, 128, 128, 255, true},  {180, 180, 180, 255, false}, {170, 170, 170, 255, false},
      {169, 169, 169, 255, true},  {0, 0, 0, 90, true},        {0, 0, 0, 80, false},
      {255, 0, 0, 255, true},      {255, 255, 0, 255, false},     {0, 0, 255, 255, true},
  };
  for (const Case& c : cases) {
    Bitmap bitmap(8, 1);
    bitmap.set(0, 0, c.r, c.g, c.b, c.a);
    // Eight pixels make a single data byte behind the header. A dark first pixel must give exactly
    // 0x80, which also shows that its seven white neighbours stay clear.
    EXPECT_EQ(wbp::escPosRaster(bitmap.pixels, 8, 1)[8] == 0x80, c.dark)
        << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a);
  }
}

TEST(EscPosRaster, RefusesBadDimensions) {
  struct Case {
    int width, height;
    std::size_t size;
  };
  // 8 x 2 needs 64 bytes and gets 32, so there the size is the error. The other cases fail on a
  // dimension: zero, negative, 12 for not being a multiple of 8, and 584, which is one, for
  // exceeding the 576 accepted above.
  const std::vector<Case> cases = {{0, 1, 0}, {12, 1, 48}, {584, 1, 584 * 4}, {8, 0, 0}, {8, 2, 8 * 4}, {-8, 1, 32}};
  for (const Case& c : cases) {
    Bytes pixels(c.size, 255);
    try {
      wbp::escPosRaster(pixels, c.width, c.height);
      ADD_FAILURE() << c.width << "x" << c.height;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Dimensions du ticket invalides");
    }
  }
}

printing_test::Stream ticket(const Json& document, int paper) {
  return printing_test::readStream(test_support::await(wbp::bluetoothReceiptBytes(document, paper)));
}

TEST(BluetoothReceipt, StreamOfHeadWidthBandsOnePerRow) {
  for (auto [paper, rowBytes] : {std::pair{58, 48}, std::pair{80, 72}}) {
    printing_test::Stream stream = ticket(printing_test::sale(), paper);
    ASSERT_TRUE(stream.framed) << paper;
    EXPECT_EQ(stream.bands.size(), 18u);  // the thermal rows of the sale
    for (const auto& band : stream.bands) EXPECT_EQ(band.rowBytes, rowBytes);
  }
}

TEST(BluetoothReceipt, RuleRowIsAThinLineInsetByItsMargin) {
  printing_test::Stream stream = ticket(printing_test::sale(), 80);
  // Bands 0 to 4 are the heading rows and 5 to 7 the product table with its column titles. The
  // index holds while the sale has no logo, which would add bands in front.
  const printing_test::Band& rule = stream.bands[8];  // under the products
  ASSERT_EQ(rule.rows, 6);
  for (int y = 0; y < 6; ++y) {
    int dark = 0;
    for (std::uint8_t byte : std::vector<std::uint8_t>(rule.data.begin() + y * 72, rule.data.begin() + (y + 1) * 72))
      dark += __builtin_popcount(byte);
    // A margin of 2 at both ends leaves 576 - 4 = 572 dark dots, on the fourth of the six rows.
    EXPECT_EQ(dark, y == 3 ? 572 : 0) << "row " << y;
  }
}

TEST(BluetoothReceipt, LineBreaksGrowTheRow) {
  // Sheet amounts in local currency and dollars print on two lines.
  Json one = printing_test::closure();
  one["report"]["lines"] = Json::parse(R"([{"fiche": 1, "base": 10, "usd": 0}])");
  Json two = one;
  two["report"]["lines"][0]["usd"] = 5;
  const int sheet = 9;
  // A second line must add more than half the height of the one-line row. The ratio keeps the test
  // independent of the exact height of the font in use.
  EXPECT_GT(ticket(two, 80).bands[sheet].rows, ticket(one, 80).bands[sheet].rows * 3 / 2);
  // A refit cell keeps to its first line.
  Json company = printing_test::sale();
  company["company_name"] = "Boutique\nAzur";
  EXPECT_EQ(ticket(company, 80).bands[0].rows, ticket(printing_test::sale(), 80).bands[0].rows);
}

TEST(BluetoothReceipt, TicketFontIsTheMonospaceOrItsMetricTwin) {
  QFont font = ticket_fonts::ticketFont(ticket_fonts::monospaceFamilies(), QFont::Monospace, 20, false, false);
  if (!QFontDatabase::hasFamily("Liberation Mono")) GTEST_SKIP() << "fonts-liberation2 not installed";
  // QFontInfo names the font that was really matched, whereas QFont::family() would only repeat
  // the name asked for.
  const QString family = QFontInfo(font).family();
  EXPECT_TRUE(family == "Courier New" || family == "Liberation Mono") << family.toStdString();
  EXPECT_TRUE(QFontInfo(font).fixedPitch());
}

TEST(BluetoothReceipt, LogoBandOnlyForADecodableImage) {
  const std::size_t plain = ticket(printing_test::sale(), 58).bands.size();
  Json document = printing_test::sale();
  document["receipt_logo"] = test_support::pngBytes(16, Qt::black).toBase64().toStdString();
  // 135 rows on 80 mm paper go out as two bands.
  for (auto [paper, height, bands] : {std::tuple{58, 93, 1}, std::tuple{80, 135, 2}}) {
    printing_test::Stream stream = ticket(document, paper);
    ASSERT_EQ(stream.bands.size(), plain + bands);
    // The logo is printed first, so cutting the list to its bands leaves a picture of the logo
    // alone.
    stream.bands.resize(bands);
    QImage logo = printing_test::streamPicture(stream);
    EXPECT_EQ(logo.height(), height);
    // The square logo sits in the middle of its box, the last 8 rows white.
    EXPECT_EQ(qGray(logo.pixel(logo.width() / 2, height / 2)), 0);
    // On 58 mm paper a square at most 93 dots wide around x = 192 starts no earlier than x = 145,
    // so x = 96 must be white. A logo stretched to its box would be black there.
    EXPECT_EQ(qGray(logo.pixel(logo.width() / 4, height / 2)), 255);
    EXPECT_EQ(qGray(logo.pixel(logo.width() / 2, height - 4)), 255);
  }
  // A logo that cannot be decoded is dropped and the ticket still prints, with the band count of a
  // sale without one. The number below ends the same way.
  for (const char* bad : {"not base64 !", "aGVsbG8gd29ybGQ=", ""}) {
    document["receipt_logo"] = bad;
    EXPECT_EQ(ticket(document, 58).bands.size(), plain) << bad;
  }
  document["receipt_logo"] = 12;
  EXPECT_EQ(ticket(document, 58).bands.size(), plain);
}

// Expects the ticket to fail with this type and message.
template <typename Error>
void expectFailure(const Json& document, int paper, const std::string& message) {
  try {
    test_support::await(wbp::bluetoothReceiptBytes(document, paper));
    ADD_FAILURE() << "no failure, expected " << message;
  } catch (const Error& e) {
    EXPECT_EQ(e.what(), message);
  }
}

TEST(BluetoothReceipt, RefusesWhatCannotPrint) {
  expectFailure<std::invalid_argument>(printing_test::sale(), 57, "Papier 58 ou 80 mm requis");
  // A cash line wraps, so a very long one makes one row taller than allowed.
  Json tall = printing_test::closure();
  tall["document_title"] = "Bilan";
  tall["report"]["scope"] = std::string(60'000, 'x');
  expectFailure<std::runtime_error>(tall, 80, "Une ligne est trop longue pour le ticket.");
  Json noLines = printing_test::sale();
  noLines.erase("lines");
  EXPECT_THROW(test_support::await(wbp::bluetoothReceiptBytes(noLines, 80)), std::invalid_argument);
}

// A fake printer channel that records its calls.
struct FakePrinter {
  std::vector<std::pair<std::string, Json>> calls;
  // Sent in answer to each call until a test replaces it, which is how one FakePrinter first
  // accepts and then refuses.
  embedding::MethodReply reply = embedding::MethodReply::success();
  explicit FakePrinter(test_support::TestMessenger& messenger) {
    // The handler captures this, so the object must stay in place for as long as the messenger may
    // call it.
    messenger.setHandler(embedding::kBluetoothPrinterChannel,
                         [this](const std::string& method, const Json& arguments, embedding::Responder responder) {
                           calls.emplace_back(method, arguments);
                           responder.send(reply);
                         });
  }
};

TEST(WindowsBluetoothPrinter, SendsTheTicketToTheChosenAddress) {
  test_support::TestMessenger messenger;
  FakePrinter printer(messenger);
  Json record = {{"name", "MTP-II"}, {"port", "/dev/rfcomm0"}, {"address", "0012AB34CD56"}};
  test_support::await(WindowsBluetoothPrinter::printReceipt(printing_test::sale(), record, 58));
  ASSERT_EQ(printer.calls.size(), 1u);
  EXPECT_EQ(printer.calls[0].first, "print");
  const Json& arguments = printer.calls[0].second;
  EXPECT_EQ(arguments["address"], "0012AB34CD56");
  ASSERT_TRUE(arguments["bytes"].is_binary());
  // The channel gets the rendered bytes unchanged. The sale is rendered a second time here, so the
  // comparison relies on equal input giving equal bytes.
  EXPECT_EQ(Bytes(arguments["bytes"].get_binary().begin(), arguments["bytes"].get_binary().end()),
            wbp::renderReceiptBytes(printing_test::sale(), 58));

  printer.reply = embedding::MethodReply::error("busy", "Une impression est deja en cours.");
  try {
    test_support::await(WindowsBluetoothPrinter::printReceipt(printing_test::sale(), record, 80));
    ADD_FAILURE() << "the host's refusal was lost";
  } catch (const ChannelError& e) {
    EXPECT_EQ(e.code, "busy");
    EXPECT_EQ(e.message, "Une impression est deja en cours.");
  }
}

TEST(WindowsBluetoothPrinter, NothingReachesThePrinterWhenTheTicketFails) {
  test_support::TestMessenger messenger;
  FakePrinter printer(messenger);
  Json record = {{"address", "0012AB34CD56"}};
  try {
    test_support::await(WindowsBluetoothPrinter::printReceipt(printing_test::sale(), record, 57));
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Papier 58 ou 80 mm requis");
  }
  Json big = printing_test::sale();
  // Copied before the array is replaced, since the line lives inside it.
  Json line = big["lines"][0];
  big["lines"] = Json::array();
  for (int i = 0; i < 1200; ++i) big["lines"].push_back(line);
  try {
    // The error is about the total length, not about one row as above. Rendering 1200 products can
    // take long, hence the wider time limit.
    test_support::await(WindowsBluetoothPrinter::printReceipt(big, record, 80), std::chrono::seconds(120));
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Ticket trop long pour une seule impression Bluetooth.");
  }
  // Neither failure sent anything: the ticket is built and checked before the channel is called,
  // so no partial ticket comes out.
  EXPECT_TRUE(printer.calls.empty());
}

TEST(WindowsBluetoothPrinter, ListsDevicesAndReadsTheStoredPrinter) {
  test_support::TestMessenger messenger;
  FakePrinter printer(messenger);
  printer.reply = embedding::MethodReply::success(Json::parse(
      R"([{"name": "MTP-II", "port": "/dev/rfcomm0", "address": "0012AB34CD56", "extra": 1}])"));
  EXPECT_EQ(test_support::await(WindowsBluetoothPrinter::devices()),
            Json::parse(R"([{"name": "MTP-II", "port": "/dev/rfcomm0", "address": "0012AB34CD56"}])"));
  EXPECT_EQ(printer.calls.at(0).first, "devices");
  // A reply without a value reads as an empty list, not as null.
  printer.reply = embedding::MethodReply::success();
  EXPECT_EQ(test_support::await(WindowsBluetoothPrinter::devices()), Json::array());

  EXPECT_FALSE(test_support::await(WindowsBluetoothPrinter::selected()).has_value());
  // Stored text that is valid JSON but no object, or no JSON at all, counts as no printer chosen
  // and raises no exception.
  test_support::await(local_store::write("windows-bluetooth-printer", "[1, 2]"));
  EXPECT_FALSE(test_support::await(WindowsBluetoothPrinter::selected()).has_value());
  test_support::await(local_store::write("windows-bluetooth-printer", "{not json"));
  EXPECT_FALSE(test_support::await(WindowsBluetoothPrinter::selected()).has_value());
  test_support::await(local_store::write("windows-bluetooth-printer", R"({"address": "0012AB34CD56"})"));
  EXPECT_EQ(test_support::await(WindowsBluetoothPrinter::selected()), Json::parse(R"({"address": "0012AB34CD56"})"));
}

// With TAVRINO_TICKET_PNG set to a folder, the sample tickets are written
// there as the printer would print them, read back from the byte stream.
TEST(BluetoothReceipt, WritesSamplePicturesOnRequest) {
  const QString folder = qEnvironmentVariable("TAVRINO_TICKET_PNG");
  if (folder.isEmpty()) GTEST_SKIP() << "TAVRINO_TICKET_PNG not set";
  std::filesystem::create_directories(folder.toStdString());
  Json receipt = printing_test::sale();
  receipt["receipt_logo"] = test_support::pngBytes(32, Qt::darkBlue).toBase64().toStdString();
  for (int paper : {58, 80}) {
    for (const auto& [name, document] : {std::pair{"receipt", receipt}, std::pair{"closure", printing_test::closure()}}) {
      QImage picture = printing_test::streamPicture(ticket(document, paper));
      EXPECT_TRUE(picture.save(QString("%1/%2-%3mm.png").arg(folder, name).arg(paper)));
    }
  }
}

}  // namespace
