// The Qt side of the dialog services: what the real save dialog asks before it replaces a
// file. The scripted services stand in for it everywhere else.
#include "common/widgets/qt_ui_services.h"
#include "support/qt_print.h"
#include "support/screenshots.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <functional>

using namespace test_support;

namespace {

// Runs `step` on the modal window that is open once the event loop turns.
void whenModal(const std::function<void(QWidget *)> &step)
{
    QTimer::singleShot(0, [step]() { step(QApplication::activeModalWidget()); });
}

// Answers the overwrite question with `answer` and notes its text.
void answerQuestion(QStringList &questions, QMessageBox::StandardButton answer)
{
    whenModal([&questions, answer](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        ASSERT_NE(box, nullptr);
        questions << box->text();
        box->button(answer)->click();
    });
}

void typeAndSave(QWidget *modal, const QString &name)
{
    auto *dialog = qobject_cast<QFileDialog *>(modal);
    ASSERT_NE(dialog, nullptr);
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setText(name);
    QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
}

}  // namespace

// "backup" typed where "backup.conf.zip" exists: the question names the final file; No keeps
// the dialog open, Yes returns the final name.
TEST(QtUiServices, OverwriteQuestionSeesTheNameWithTheDefaultExtension)
{
    QTemporaryDir dir;
    const QString existing = dir.filePath("backup.conf.zip");
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    QtUiServices ui;
    QStringList questions;
    whenModal([&](QWidget *modal) {
        answerQuestion(questions, QMessageBox::No);
        typeAndSave(modal, "backup");
        // Refused: the dialog is still open; the second try is confirmed.
        EXPECT_TRUE(modal->isVisible());
        answerQuestion(questions, QMessageBox::Yes);
        typeAndSave(modal, "backup");
    });
    const QString chosen = ui.saveFileName("Save", dir.path(), "Configuration Backup File|*.conf.zip",
                                           "conf.zip", true);
    EXPECT_EQ(chosen, existing);
    ASSERT_EQ(questions.size(), 2);
    EXPECT_TRUE(questions[0].contains("backup.conf.zip")) << questions[0].toStdString();
}

TEST(QtUiServices, NewNameGetsTheDefaultExtensionWithoutAQuestion)
{
    QTemporaryDir dir;
    QtUiServices ui;
    whenModal([](QWidget *modal) { typeAndSave(modal, "fresh"); });
    EXPECT_EQ(ui.saveFileName("Save", dir.path(), "Data Backup File|*.data.zip", "data.zip", true),
              dir.filePath("fresh.data.zip"));

    whenModal([](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->reject();
    });
    EXPECT_EQ(ui.saveFileName("Save", dir.path(), "", "zip", true), QString());
}

TEST(QtUiServices, FilterNamesEachPatternOnce)
{
    struct Case { const char *filter; const char *expected; };
    const Case cases[] = {
        {"HTML soubory (*.htm)|*.htm|Všechny soubory (*.*)|*.*", "HTML soubory (*.htm);;Všechny soubory (*.*)"},
        {"XLS soubory|*.xls|XLSX soubory|*.xlsx", "XLS soubory (*.xls);;XLSX soubory (*.xlsx)"},
        {"Archives|*.zip;*.7z", "Archives (*.zip *.7z)"},
        {"Text files (*.txt)", "Text files (*.txt)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QtUiServices::qtFilter(QString::fromUtf8(c.filter)), QString::fromUtf8(c.expected)) << c.filter;
}

// A restore's result box carries the reason on a second line; the picture shows how it reads.
TEST(QtUiServices, AResultBoxShowsTheReasonOnItsOwnLine)
{
    QtUiServices ui;
    const QString text = "Restore was not successful\nNot restored from the archive: Tallymere.ini (not a regular file), "
                         "sum.csv, sub/Corvelle.ini, ../../errors.log";
    QString shown;
    whenModal([&shown](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        ASSERT_NE(box, nullptr);
        shown = box->text();
        SaveScreenshot(*box, QStringLiteral("restore_result_with_reason.png"));
        box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(ui.messageBox(text, "Result", UiServices::Ok, UiServices::Information), UiServices::AnswerOk);
    EXPECT_EQ(shown, text);
}
