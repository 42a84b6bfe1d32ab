// The stock action dialog's state through the fake service: the trash with
// its pages and restore, the images with their changes and upload, and the
// request key that a change keeps while it is tried again.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "app/stock/stock_action_dialog_state.h"
#include "tests/support/recording_screen_host.h"
#include "tests/support/screen_kit.h"

namespace {

using test_support::await;
using test_support::FakeReply;
using test_support::RecordedRequest;

// Builds a small but real PNG in memory, since picture() has to decode the data and not just find
// it there.
std::string pngBase64() {
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toBase64().toStdString();
}

// Each test drives the dialog's state without its window. The recording host answers the
// confirmations and keeps what was asked, and the temporary folder with its files is deleted along
// with the fixture.
class StockDialogTest : public test_support::SignedInCompany {
 protected:
  StockDialogTest() { installCaches(); }
  std::unique_ptr<StockActionDialogState> dialog(const QString& mode, std::optional<Json> product = std::nullopt) {
    auto d = std::make_unique<StockActionDialogState>(api, mode, product, nullptr);
    d->host = host;
    return d;
  }
  // The size is part of the name, so two sizes give two files. The content is just the letter x,
  // not an image: the upload is judged here by its size, not by what it contains.
  QString file(qint64 size) {
    const QString path = dir.filePath(QStringLiteral("photo-%1.png").arg(size));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'x'));
    return path;
  }
  std::shared_ptr<test_support::RecordingScreenHost> host = std::make_shared<test_support::RecordingScreenHost>();
  QTemporaryDir dir;
  Json product = {{"id", 41}, {"name", "Riz"}, {"revision", "r1"}};
};

TEST_F(StockDialogTest, TitlesByMode) {
  EXPECT_EQ(dialog("trash")->title().toStdString(), "Corbeille");
  EXPECT_EQ(dialog("images", product)->title().toStdString(), "Images du produit · Riz");
  EXPECT_EQ(dialog("export")->title().toStdString(), "Exporter le stock");
  EXPECT_EQ(dialog("pdf")->title().toStdString(), "Exporter en PDF");
  EXPECT_EQ(dialog("print")->title().toStdString(), "Imprimer le stock");
}

TEST_F(StockDialogTest, TheTrashPagesSearchesAndReloadsAfterARestore) {
  // A handler rather than a fixed answer, because the rows depend on the offset: offset 0 gives
  // ids 1 and 2 with more to come, offset 2 gives ids 3 and 4 and ends the list.
  service.handle("stock_trash", [](const RecordedRequest& r) {
    const Json p = r.json();
    const int offset = p["offset"].get<int>();
    Json rows = Json::array();
    for (int i = 0; i < 2; ++i) rows.push_back({{"id", offset + i + 1}, {"name", "P"}, {"revision", "v"}});
    return FakeReply::json({{"products", rows}, {"more", offset == 0}});
  });
  answer("stock_restore", Json{{"ok", true}});
  auto d = dialog("trash");
  d->search = "riz";
  await(d->load());
  EXPECT_EQ(d->rows.size(), 2u);
  EXPECT_TRUE(d->more);
  // load(true) appends and asks from the number of rows already held, here 2. A plain load()
  // starts again at offset 0 and replaces the list.
  await(d->load(true));
  EXPECT_EQ(d->rows.size(), 4u);
  EXPECT_FALSE(d->more);
  auto trash = service.requestsFor("stock_trash");
  EXPECT_TRUE(trash[0].json()["product_id"].is_null());
  EXPECT_EQ(trash[0].json()["search"], "riz");
  EXPECT_EQ(trash[1].json()["offset"], 2);

  // The fourth row has id 4 and comes from the second page. After the restore the list is reloaded
  // from offset 0 with the same search, which is why only two rows remain and "riz" is sent again.
  await(d->restore(d->rows[3]));
  const Json restore = service.requestsFor("stock_restore").back().json();
  EXPECT_EQ(restore["product_id"], 4);
  EXPECT_EQ(restore["revision"], "v");
  EXPECT_EQ(restore["request_key"].get<std::string>().rfind("stock:", 0), 0u);
  // The earlier variable is a copy made before the restore, so the requests must be read again to
  // see the third one.
  trash = service.requestsFor("stock_trash");
  ASSERT_EQ(trash.size(), 3u);
  EXPECT_EQ(trash[2].json()["offset"], 0);
  EXPECT_EQ(trash[2].json()["search"], "riz");
  EXPECT_EQ(d->rows.size(), 2u);
  EXPECT_TRUE(d->changedFlag);
  EXPECT_FALSE(d->busy);
}

TEST_F(StockDialogTest, AnAnswerWithoutListShowsNothingAndAFailureKeepsTheRows) {
  // One reply per load: a row without "more", a failure, then an object without any list. The
  // failure keeps the row and shows its text. The empty object is a valid answer, so it clears
  // both the rows and the error, and a missing "more" counts as false.
  service.reply("stock_trash", FakeReply::json({{"products", {{{"id", 1}}}}}));
  service.reply("stock_trash", FakeReply::json({{"error", "Indisponible"}}, 500));
  service.reply("stock_trash", FakeReply::json(Json::object()));
  auto d = dialog("trash");
  await(d->load());
  await(d->load());
  EXPECT_EQ(d->rows.size(), 1u);
  EXPECT_TRUE(d->error.value_or("").startsWith("Indisponible"));
  await(d->load());
  EXPECT_TRUE(d->rows.empty());
  EXPECT_FALSE(d->error);
  EXPECT_FALSE(d->more);
}

TEST_F(StockDialogTest, AFailedChangeKeepsItsKeyAndAnotherChangeGetsANewOne) {
  // Image 7 fails twice, then image 8 fails once and succeeds at its second try. The fifth call
  // repeats the change to image 8 after that success. The keys therefore run A, A, B, B, C.
  for (int i = 0; i < 3; ++i) service.reply("stock_image_primary", FakeReply::json({{"error", "Occupé"}}, 503));
  service.reply("stock_image_primary", FakeReply::json({{"ok", true}}));
  answer("stock_images", Json{{"images", Json::array()}});
  auto d = dialog("images", product);
  await(d->makePrimary({{"id", 7}}));
  await(d->makePrimary({{"id", 7}}));
  await(d->makePrimary({{"id", 8}}));
  await(d->makePrimary({{"id", 8}}));
  await(d->makePrimary({{"id", 8}}));
  const auto sentPrimary = service.requestsFor("stock_image_primary");
  ASSERT_EQ(sentPrimary.size(), 5u);
  auto key = [&](std::size_t i) { return sentPrimary[i].json()["request_key"].get<std::string>(); };
  EXPECT_EQ(key(0), key(1));
  EXPECT_NE(key(1), key(2));
  EXPECT_EQ(key(2), key(3));  // and succeeded at its second try
  EXPECT_NE(key(3), key(4));  // after a success the same change is a new one
  EXPECT_EQ(sentPrimary[0].json()["image_id"], 7);
  EXPECT_EQ(sentPrimary[0].json()["product_id"], 41);
}

TEST_F(StockDialogTest, AChangeWhileBusyIsIgnored) {
  // hold() keeps the answer back until release(), so the first change is still running when the
  // second one is tried.
  service.reply("stock_image_primary", FakeReply::json({{"ok", true}}).hold());
  answer("stock_images", Json{{"images", Json::array()}});
  auto d = dialog("images", product);
  auto first = d->makePrimary({{"id", 7}});
  // The request has to reach the service before the busy flag is checked and the second call is
  // made; otherwise the test would depend on timing.
  ASSERT_TRUE(test_support::until([&] { return service.requestsFor("stock_image_primary").size() == 1; }));
  EXPECT_TRUE(d->busy);
  // This call returns without sending or queueing anything: after the release, the count is still
  // one.
  await(d->makePrimary({{"id", 8}}));
  service.release();
  await(std::move(first));
  EXPECT_EQ(service.requestsFor("stock_image_primary").size(), 1u);
  EXPECT_FALSE(d->busy);
}

TEST_F(StockDialogTest, DeletingAnImageNeedsTheConfirmation) {
  answer("stock_image_delete", Json{{"ok", true}});
  answer("stock_images", Json{{"images", Json::array()}});
  auto d = dialog("images", product);
  // The refusal comes first, so the count of zero shows that nothing is sent before the user
  // accepts.
  host->answerConfirm(false);
  await(d->confirmDelete({{"id", 3}}));
  EXPECT_EQ(sent("stock_image_delete"), 0u);
  host->answerConfirm(true);
  await(d->confirmDelete({{"id", 3}}));
  ASSERT_EQ(sent("stock_image_delete"), 1u);
  EXPECT_EQ(host->asked.back().title.toStdString(), "Supprimer cette image ?");
  EXPECT_EQ(host->asked.back().accept.toStdString(), "Supprimer");
  EXPECT_EQ(service.requestsFor("stock_image_delete")[0].json()["image_id"], 3);
}

TEST_F(StockDialogTest, AnImageOfTwoMegabytesIsSentAndOneByteMoreIsRefused) {
  answer("stock_image_save", Json{{"ok", true}});
  answer("stock_images", Json{{"images", Json::array()}});
  auto d = dialog("images", product);
  std::vector<windows_stock_actions::FileDialogRequest> asked;
  // The limit is 2 × 1024 × 1024 = 2097152 bytes, inclusive, so this file is one byte too large.
  // The chooser below captures the variable by reference, so changing it later makes the same
  // chooser return the second file.
  QString next = file(2097153);
  d->chooseFile = [&](windows_stock_actions::FileDialogRequest r) -> std::optional<QString> {
    asked.push_back(r);
    return next;
  };
  await(d->upload());
  EXPECT_EQ(d->error.value_or("").toStdString(), "2 Mo maximum par image.");
  EXPECT_EQ(sent("stock_image_save"), 0u);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].filter.toStdString(), "Images|*.jpg;*.jpeg;*.png;*.webp;*.gif");
  EXPECT_FALSE(asked[0].save);
  EXPECT_TRUE(asked[0].name.isEmpty());

  next = file(2097152);
  await(d->upload());
  ASSERT_EQ(sent("stock_image_save"), 1u);
  const Json body = service.requestsFor("stock_image_save")[0].json();
  EXPECT_EQ(body["name"], "photo-2097152.png");
  EXPECT_EQ(body["data"], QByteArray(2097152, 'x').toBase64().toStdString());
  EXPECT_EQ(body["product_id"], 41);
  // The successful upload also clears the size error left by the first attempt.
  EXPECT_FALSE(d->error);
  EXPECT_TRUE(d->changedFlag);

  // A cancelled dialog says nothing; a missing file gives the system's text.
  d->chooseFile = [](windows_stock_actions::FileDialogRequest) { return std::optional<QString>(); };
  await(d->upload());
  EXPECT_FALSE(d->error);
  d->chooseFile = [&](windows_stock_actions::FileDialogRequest) {
    return std::optional<QString>(dir.filePath("gone.png"));
  };
  await(d->upload());
  EXPECT_TRUE(d->error);
  // A chooser that can't open throws, and upload() has to turn the exception into the dialog's
  // error text instead of letting it escape.
  d->chooseFile = [](windows_stock_actions::FileDialogRequest) -> std::optional<QString> {
    throw windows_stock_actions::FileDialogFailure(windows_stock_actions::kUnavailable);
  };
  await(d->upload());
  EXPECT_EQ(d->error.value_or("").toStdString(), "La fenêtre de sélection du fichier est indisponible.");
  // Still the single upload from before: the cancelled, missing and unavailable cases sent
  // nothing.
  EXPECT_EQ(sent("stock_image_save"), 1u);
}

TEST_F(StockDialogTest, PicturesAndTheMainImage) {
  // The data must pass both steps, base64 and image decoding: the third refusal is valid base64 of
  // plain text. A missing member gives no picture rather than an error.
  EXPECT_TRUE(StockActionDialogState::picture({{"data", pngBase64()}}));
  EXPECT_FALSE(StockActionDialogState::picture(Json::object()));
  EXPECT_FALSE(StockActionDialogState::picture({{"data", "@@not base64@@"}}));
  EXPECT_FALSE(StockActionDialogState::picture({{"data", QByteArray("plain text").toBase64().toStdString()}}));
  // The flag may come as a number or as a boolean, and an image without it is not the main one.
  EXPECT_TRUE(StockActionDialogState::primary({{"primary", 1}}));
  EXPECT_TRUE(StockActionDialogState::primary({{"primary", true}}));
  EXPECT_FALSE(StockActionDialogState::primary({{"primary", 0}}));
  EXPECT_FALSE(StockActionDialogState::primary(Json::object()));
}

TEST_F(StockDialogTest, AnAnswerAfterTheCloseChangesNothing) {
  service.reply("stock_trash", FakeReply::json({{"products", {{{"id", 1}}}}}).hold());
  auto d = dialog("trash");
  auto load = d->load();
  ASSERT_TRUE(test_support::until([&] { return sent("stock_trash") == 1; }));
  // The dialog closes while its request is still held, so the answer arrives for a closed dialog
  // and must leave the rows alone. The task is still awaited, so the check runs after the answer
  // has been handled.
  d->closeDialog();
  service.release();
  await(std::move(load));
  EXPECT_TRUE(d->rows.empty());
}

}  // namespace

namespace {

TEST_F(StockDialogTest, OfflineThePicturesComeFromTheCacheAndTheTrashShowsTheFailure) {
  answer("stock_images", Json{{"images", {{{"id", 1}, {"data", pngBase64()}, {"primary", 1}}}}});
  auto online = dialog("images", product);
  // This online load is what fills the cache. The second dialog is a new object, so its picture
  // can't come from rows kept in memory.
  await(online->load());
  ASSERT_EQ(online->rows.size(), 1u);
  service.stop();
  auto offline = dialog("images", product);
  await(offline->load());
  EXPECT_FALSE(offline->error);
  ASSERT_EQ(offline->rows.size(), 1u);
  EXPECT_TRUE(StockActionDialogState::picture(offline->rows[0]));
  // The trash is not served from the cache: offline it shows an error and an empty list, where the
  // images showed their stored rows without one.
  auto trash = dialog("trash");
  await(trash->load());
  EXPECT_TRUE(trash->error);
  EXPECT_TRUE(trash->rows.empty());
  service.start();
}

}  // namespace
