// The closure mail: the address check, one key per dialog, and which
// failures let the address be corrected.
#include <gtest/gtest.h>

#include "app/cash/windows_closure_mail_state.h"
#include "tests/data/offline_answers_fixture.h"

namespace {

using test_support::await;
using test_support::FakeReply;

// Runs the state behind the mail dialog, and at the end the dialog itself, against a fake service.
// Each test sets a recipient, awaits the send and then reads whether the address is locked,
// whether the mail was accepted and which message stands. A send puts the address and the request
// key on top of the selection below. Once a request has gone out the address stays locked, unless
// the answer is a refusal that a new address could cure.
class ClosureMail : public journal_test::LocalAnswersTest {
 protected:
  const Json selection = {{"web_closure", true}, {"agent", ""}, {"date", "2026-12-19"}, {"date_end", "2026-12-19"}};
};

TEST_F(ClosureMail, TheAddressMustBeWholeBeforeAnythingIsSent) {
  WindowsClosureMailState mail(api, selection);
  EXPECT_FALSE(mail.requestKey().contains(':'));
  EXPECT_TRUE(mail.requestKey().startsWith("closuremail_"));
  // One address for each way to fail: empty, no dot in the domain, a space, two @ signs, nothing
  // before the @, a domain of just a dot, and a domain ending in a dot.
  for (const char* address : {"", "anne@shop", "anne shop@x.fr", "a@b@c.fr", "@shop.fr", "anne@.", "anne@shop."}) {
    mail.recipient = address;
    await(mail.send());
    EXPECT_EQ(mail.message(), "Indiquez une adresse e-mail valide.") << address;
    // A refusal made locally leaves the state unlocked and idle, which is why one object can serve
    // the whole loop.
    EXPECT_FALSE(mail.locked());
    EXPECT_FALSE(mail.busy());
  }
  EXPECT_TRUE(service.requests().empty());
}

// After a hang-up nobody knows whether the service handled the request. The address therefore
// locks, and the retry repeats the same key and body.
TEST_F(ClosureMail, ARetryAfterNoAnswerSendsTheSameRequest) {
  WindowsClosureMailState mail(api, selection);
  service.reply("cash_mail", FakeReply::hangUpNow());
  service.reply("cash_mail", FakeReply::json({{"accepted", true}, {"message", "Fermeture envoyée."}}));
  // The spaces and the tab are trimmed on sending; the expected body holds the bare address.
  mail.recipient = "  anne@shop.fr \t";
  await(mail.send());
  EXPECT_TRUE(mail.locked());
  EXPECT_FALSE(mail.busy());
  EXPECT_FALSE(mail.accepted());
  ASSERT_TRUE(mail.message());

  mail.recipient = "ignored@shop.fr";  // the field is locked: the view cannot change it
  mail.recipient = "  anne@shop.fr \t";
  await(mail.send());
  const auto sent = service.requestsFor("cash_mail");
  ASSERT_EQ(sent.size(), 2u);
  Json expected = selection;
  expected["recipient"] = "anne@shop.fr";
  expected["request_key"] = mail.requestKey().toStdString();
  for (const auto& request : sent) {
    Json body = request.json();
    // The id is not part of what this test expects. The rest is compared as a whole, so an extra
    // or missing field fails.
    body.erase("id");
    EXPECT_EQ(body.dump(), expected.dump());
  }
  EXPECT_TRUE(mail.accepted());
  EXPECT_TRUE(mail.locked());
  EXPECT_EQ(mail.message(), "Fermeture envoyée.");
}

TEST_F(ClosureMail, RefusalsTheUserCanMendUnlockTheAddress) {
  struct Case {
    int status;
    bool locked;
  };
  // 400, 403 and 422 unlock the address, while 409 and 500 keep it locked for a retry of the same
  // request. Each case gets a new state, so no lock carries over.
  for (const Case c : {Case{400, false}, Case{403, false}, Case{422, false}, Case{409, true}, Case{500, true}}) {
    WindowsClosureMailState mail(api, selection);
    service.handle("cash_mail", [c](const test_support::RecordedRequest&) {
      return FakeReply::json({{"message", "Adresse refusée."}}, c.status);
    });
    mail.recipient = "anne@shop.fr";
    await(mail.send());
    EXPECT_EQ(mail.locked(), c.locked) << c.status;
    EXPECT_FALSE(mail.accepted());
    EXPECT_FALSE(mail.busy());
    EXPECT_TRUE(mail.message()) << c.status;
  }
}

// A successful status is not enough: with "accepted" false the address stays locked, and there is
// no message because the reply brought none.
TEST_F(ClosureMail, AReplyNotAcceptedKeepsTheAddressLocked) {
  WindowsClosureMailState mail(api, selection);
  service.reply("cash_mail", FakeReply::json({{"accepted", false}}));
  mail.recipient = "anne@shop.fr";
  await(mail.send());
  EXPECT_TRUE(mail.locked());
  EXPECT_FALSE(mail.accepted());
  EXPECT_FALSE(mail.message());
  // Each dialog makes its own key.
  EXPECT_NE(WindowsClosureMailState(api, selection).requestKey(), mail.requestKey());
}

}  // namespace

#include <QLabel>
#include <QLineEdit>
#include <QApplication>

#include "app/cash/windows_closure_mail.h"

namespace {

// The dialog opens on the address, and a failure of several lines makes it
// taller instead of cutting the text and squeezing the field.
TEST_F(ClosureMail, TheDialogStartsOnTheAddressAndShowsAWholeFailure) {
  WindowsClosureMail dialog(api, selection);
  dialog.show();
  auto* field = dialog.findChild<QLineEdit*>("closureMailRecipient");
  // Focus arrives through the event loop some time after show(), so it is waited for. The height
  // is read only then, and before the failure adds its text.
  ASSERT_TRUE(test_support::until([&] { return QApplication::focusWidget() == field; }));
  const int before = dialog.height();
  service.reply("cash_mail", FakeReply::hangUpNow());
  dialog.state().recipient = "anne@shop.fr";
  await(dialog.state().send());
  auto* message = dialog.findChild<QLabel*>("closureMailMessage");
  ASSERT_TRUE(message->isVisible());
  EXPECT_GT(dialog.height(), before);
  // heightForWidth gives the height the wrapped text needs at the label's present width, so a
  // smaller label would cut lines off.
  EXPECT_GE(message->height(), message->heightForWidth(message->width()));
  EXPECT_GE(field->height(), field->sizeHint().height());
}

}  // namespace
