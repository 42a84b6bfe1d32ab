// The Windows file dialog's contract against a stand-in powershell.exe put
// first on PATH: its four arguments, the constant script, the three
// variables, and the path it answers.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/ui/windows_stock_actions.h"

namespace {

using windows_stock_actions::FileDialogRequest;

// Runs the real dialog launcher against a shell script that records how it was called, so no
// window opens. The fixture puts its temporary folder at the head of PATH; install() writes the
// script there and seen() reads back what the last run recorded. A test must therefore call
// install(), then powershellFileDialog(), then seen(). The destructor restores PATH, which belongs
// to the whole process and would otherwise reach later tests.
class PowershellDialog : public ::testing::Test {
 protected:
  PowershellDialog() {
    path_ = qgetenv("PATH");
    qputenv("PATH", (dir.path() + ":" + QString::fromLocal8Bit(path_)).toLocal8Bit());
  }
  ~PowershellDialog() override { qputenv("PATH", path_); }
  // A powershell.exe that writes its arguments and variables, one a line,
  // then prints the bytes of `answer` and ends with `code`.
  void install(const QByteArray& answer, int code) {
    // The answer goes through a file and cat, so backslashes, accents and a final CRLF reach the
    // launcher byte for byte, without shell quoting.
    QFile out(dir.filePath("answer.bin"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(answer);
    out.close();
    QFile f(dir.filePath("powershell.exe"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The two paths fill %1 and %2 in one call, which leaves %3 for the exit code. Each run
    // truncates seen.txt, so it describes the latest call only.
    f.write(QStringLiteral("#!/bin/sh\n"
                           "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n--\\n' \"$a\"; done;"
                           " printf '%s|%s|%s' \"$PS_DIALOG_SAVE\" \"$PS_DIALOG_FILTER\" \"$PS_DIALOG_NAME\"; } > '%1'\n"
                           "cat '%2'\n"
                           "exit %3\n")
                .arg(dir.filePath("seen.txt"), dir.filePath("answer.bin"))
                .arg(code)
                .toUtf8());
    f.close();
    // Without the execute bit the script could not be started by name from PATH.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  QString seen() {
    QFile f(dir.filePath("seen.txt"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  QTemporaryDir dir;
  QByteArray path_;
};

TEST_F(PowershellDialog, ItIsStartedByNameWithTheFourArgumentsAndTheVariables) {
  install(QStringLiteral("C:\\Users\\Hélène\\Été\\stock.xlsx\r\n").toUtf8(), 0);
  FileDialogRequest save;
  save.save = true;
  save.filter = "Classeur Excel|*.xlsx";
  save.name = "stock.xlsx";
  // The script prints the path with a CRLF after it, and the result must come back without it.
  EXPECT_EQ(windows_stock_actions::powershellFileDialog(save),
            std::optional<QString>(QStringLiteral("C:\\Users\\Hélène\\Été\\stock.xlsx")));
  // The last line joins the variables with "|", and the filter holds one of its own: "1", then
  // "Classeur Excel|*.xlsx", then "stock.xlsx".
  const QString expected = QStringLiteral("4\n-NoProfile\n--\n-STA\n--\n-Command\n--\n") +
                           QString::fromUtf8(windows_stock_actions::kPowershellScript) +
                           QStringLiteral("\n--\n1|Classeur Excel|*.xlsx|stock.xlsx");
  EXPECT_EQ(seen().toStdString(), expected.toStdString());
  // The script is a constant: what the user chose reaches it by the variables only.
  const QString script = QString::fromUtf8(windows_stock_actions::kPowershellScript);
  EXPECT_EQ(script.count('\n'), 5);
  for (const char* part : {"System.Windows.Forms.SaveFileDialog", "System.Windows.Forms.OpenFileDialog",
                           "$env:PS_DIALOG_SAVE -eq '1'", "$env:PS_DIALOG_FILTER", "$env:PS_DIALOG_NAME",
                           "[System.Text.Encoding]::UTF8", "Dispose()"})
    EXPECT_TRUE(script.contains(QString::fromUtf8(part))) << part;

  // Exit code 0 with no output means that no file was chosen: nullopt, not a failure. A default
  // request opens rather than saves, and its empty name leaves the final "|".
  install("", 0);
  EXPECT_EQ(windows_stock_actions::powershellFileDialog({}), std::nullopt);
  EXPECT_TRUE(seen().endsWith("0|Images|*.jpg;*.jpeg;*.png;*.webp;*.gif|"));
}

TEST_F(PowershellDialog, ANonZeroExitFailsWithItsMessage) {
  // A path is printed as well, to show that the exit code outweighs the output.
  install("C:\\x.png", 1);
  try {
    windows_stock_actions::powershellFileDialog({});
    ADD_FAILURE() << "no failure";
  } catch (const windows_stock_actions::FileDialogFailure& failure) {
    EXPECT_STREQ(failure.what(), "La fenêtre de sélection du fichier est indisponible.");
  }
}

TEST_F(PowershellDialog, AProgramThatCannotStartGivesTheSystemsText) {
  qputenv("PATH", dir.path().toLocal8Bit());  // no powershell.exe there
  try {
    windows_stock_actions::powershellFileDialog({});
    ADD_FAILURE() << "no failure";
  } catch (const windows_stock_actions::FileDialogFailure& failure) {
    // The system's wording varies, so the test only requires a text that is neither empty nor the
    // message for a non-zero exit.
    EXPECT_STRNE(failure.what(), "La fenêtre de sélection du fichier est indisponible.");
    EXPECT_STRNE(failure.what(), "");
  }
}

TEST_F(PowershellDialog, TheNativeFilterReadsTheWindowsForm) {
  // The label stays, the patterns move into parentheses and each ";" becomes a space.
  EXPECT_EQ(windows_stock_actions::nativeFilter("Images|*.jpg;*.jpeg;*.png").toStdString(),
            "Images (*.jpg *.jpeg *.png)");
  EXPECT_EQ(windows_stock_actions::nativeFilter("PDF|*.pdf").toStdString(), "PDF (*.pdf)");
}

}  // namespace
