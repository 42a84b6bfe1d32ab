// The file dialog's Windows contract, run here with a stand-in for
// powershell.exe: the three variables it is given, the trimmed path it
// answers, an empty answer as a cancel and a failing process as the
// dialog's own failure.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "app/ui/windows_stock_actions.h"

namespace {

using windows_stock_actions::FileDialogRequest;

class StockFileDialog : public ::testing::Test {
 protected:
  // A script that writes its environment to seen.txt, prints `output` and
  // ends with `code`.
  QString script(const QString& output, int code) {
    const QString path = dir.filePath("powershell.exe");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QStringLiteral("#!/bin/sh\n"
                           "printf '%s|%s|%s' \"$PS_DIALOG_SAVE\" \"$PS_DIALOG_FILTER\" \"$PS_DIALOG_NAME\" > '%1'\n"
                           "printf '%2'\n"
                           "exit %3\n")
                .arg(dir.filePath("seen.txt"), output)
                .arg(code)
                .toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
  }
  QString seen() {
    QFile f(dir.filePath("seen.txt"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  QTemporaryDir dir;
};

TEST_F(StockFileDialog, PassesItsParametersAndTrimsThePath) {
  FileDialogRequest open;
  EXPECT_EQ(windows_stock_actions::powershellDialog(script("  /tmp/logo.png \\n", 0), {}, open),
            std::optional<QString>("/tmp/logo.png"));
  EXPECT_EQ(seen().toStdString(), "0|Images|*.jpg;*.jpeg;*.png;*.webp;*.gif|");

  FileDialogRequest save;
  save.save = true;
  save.filter = "Excel|*.xlsx";
  save.name = "stock.xlsx";
  EXPECT_EQ(windows_stock_actions::powershellDialog(script("C:\\\\out\\\\stock.xlsx", 0), {}, save),
            std::optional<QString>("C:\\out\\stock.xlsx"));
  EXPECT_EQ(seen().toStdString(), "1|Excel|*.xlsx|stock.xlsx");
}

TEST_F(StockFileDialog, AnEmptyAnswerIsACancelAndAFailureHasItsText) {
  EXPECT_EQ(windows_stock_actions::powershellDialog(script("  \\n", 0), {}, {}), std::nullopt);
  try {
    windows_stock_actions::powershellDialog(script("", 1), {}, {});
    ADD_FAILURE() << "no failure";
  } catch (const windows_stock_actions::FileDialogFailure& failure) {
    EXPECT_STREQ(failure.what(), "La fenêtre de sélection du fichier est indisponible.");
  }
  EXPECT_THROW(windows_stock_actions::powershellDialog(dir.filePath("missing.exe"), {}, {}),
               windows_stock_actions::FileDialogFailure);
  EXPECT_EQ(windows_stock_actions::nativeFilter("Images|*.jpg;*.png").toStdString(), "Images (*.jpg *.png)");
}

}  // namespace
