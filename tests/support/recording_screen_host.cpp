/*
 * Plays the user for a screen's state: each call is recorded first, then answered from the front
 * of its queue. No body awaits anything, so with QCoro's eager Task the answer is ready when the
 * call returns. The queues are filled before the state is driven, in the order the questions will
 * come.
 */
#include "tests/support/recording_screen_host.h"

#include <coroutine>

#include <gtest/gtest.h>

namespace test_support {

RecordingScreenHost::~RecordingScreenHost() {
  // EXPECT rather than ASSERT, which cannot return from a destructor, and so that each queue is
  // reported.
  EXPECT_TRUE(confirmAnswers.empty()) << confirmAnswers.size() << " confirmation answer(s) never asked for";
  EXPECT_TRUE(choiceAnswers.empty()) << choiceAnswers.size() << " choice answer(s) never asked for";
  EXPECT_TRUE(secretAnswers.empty()) << secretAnswers.size() << " secret answer(s) never asked for";
}

void RecordingScreenHost::say(QString text) { said.push_back(text.toStdString()); }

void RecordingScreenHost::alert(ScreenAlert notice) { alerts.push_back(std::move(notice)); }

QCoro::Task<bool> RecordingScreenHost::confirm(ScreenQuestion question) {
  asked.push_back(question);
  if (confirmAnswers.empty()) {
    // ADD_FAILURE marks the test failed but lets the coroutine go on to answer no, so the state
    // under test still finishes.
    ADD_FAILURE() << "unexpected question: " << question.title.toStdString();
    co_return false;
  }
  const bool answer = confirmAnswers.front();
  confirmAnswers.pop_front();
  co_return answer;
}

QCoro::Task<std::optional<int>> RecordingScreenHost::choose(ScreenChoice choice) {
  offered.push_back(choice);
  if (choiceAnswers.empty()) {
    ADD_FAILURE() << "unexpected choice: " << choice.title.toStdString();
    co_return std::nullopt;
  }
  // A queued nullopt is a real answer, the choice closed; an empty queue gives the same value but
  // fails the test.
  const std::optional<int> answer = choiceAnswers.front();
  choiceAnswers.pop_front();
  co_return answer;
}

QCoro::Task<std::optional<std::string>> RecordingScreenHost::secret(ScreenSecret prompt) {
  secrets.push_back(prompt);
  if (secretAnswers.empty()) {
    ADD_FAILURE() << "unexpected secret prompt: " << prompt.title;
    co_return std::nullopt;
  }
  std::optional<std::string> answer = secretAnswers.front();
  secretAnswers.pop_front();
  co_return answer;
}

QCoro::Task<std::optional<Json>> RecordingScreenHost::open(Destination destination, Json args) {
  opened.emplace_back(destination, args);
  if (openAnswers.empty()) co_return std::nullopt;
  std::optional<Json> answer = openAnswers.front();
  openAnswers.pop_front();
  co_return answer;
}

}  // namespace test_support
