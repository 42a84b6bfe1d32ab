#pragma once
// The modal prompt for a secret: a company password, an e-mailed code or a
// local password.
#include <optional>
#include <string>

#include <QCoroTask>

class QWidget;

namespace secret_prompt {

inline constexpr int kCodeLength = 6;

// Shows the dialog above the parent's window and returns the text exactly as
// typed when "Continuer" or Enter closes it, none on "Annuler" or any other
// close. Without code the text is masked with "•"; with code it shows in
// clear, digits only, at most 6, with a counter under the field.
QCoro::Task<std::optional<std::string>> askSecret(QWidget* parent, std::string title, std::string label,
                                                  bool code = false);

}  // namespace secret_prompt
