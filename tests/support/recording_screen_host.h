#pragma once
// A screen host for tests: records what a state said, asked and opened, and
// answers its questions from queues filled beforehand. A question with no
// answer queued fails the test (and is answered as closed); answers left
// over when the host goes fail it too.
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/ui/screen_host.h"

namespace test_support {

class RecordingScreenHost : public ScreenHost {
 public:
  ~RecordingScreenHost() override;

  void say(QString text) override;
  void alert(ScreenAlert notice) override;
  QCoro::Task<bool> confirm(ScreenQuestion question) override;
  QCoro::Task<std::optional<int>> choose(ScreenChoice choice) override;
  QCoro::Task<std::optional<std::string>> secret(ScreenSecret prompt) override;
  QCoro::Task<std::optional<Json>> open(Destination destination, Json args) override;

  // The next answers, in order.
  void answerConfirm(bool answer) { confirmAnswers.push_back(answer); }
  void answerChoice(std::optional<int> answer) { choiceAnswers.push_back(answer); }
  void answerSecret(std::optional<std::string> answer) { secretAnswers.push_back(std::move(answer)); }
  // What the next destination opened answers (none when nothing is queued).
  void answerOpen(std::optional<Json> answer) { openAnswers.push_back(std::move(answer)); }

  // Messages as UTF-8, in order.
  std::vector<std::string> said;
  std::vector<ScreenAlert> alerts;
  std::vector<ScreenQuestion> asked;
  std::vector<ScreenChoice> offered;
  std::vector<ScreenSecret> secrets;
  std::vector<std::pair<Destination, Json>> opened;

  std::deque<bool> confirmAnswers;
  std::deque<std::optional<int>> choiceAnswers;
  std::deque<std::optional<std::string>> secretAnswers;
  std::deque<std::optional<Json>> openAnswers;
};

}  // namespace test_support
