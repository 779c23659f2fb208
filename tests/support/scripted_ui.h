// Answers message boxes, input boxes and file dialogs from a script, and records what
// was shown. Installs itself as the program's UI services while alive.
#pragma once
#include "common/ui_services.h"
#include <QList>
#include <QString>
#include <QStringList>

#include "tests/support/names.h"

namespace test_support {

class ScriptedUi : public UiServices {
public:
    struct Shown { QString text; QString caption; Buttons buttons; Icon icon; };

    ScriptedUi();
    ~ScriptedUi() override;

    // Queued answers; when empty, message boxes answer Yes (question) or Ok.
    QList<Answer> answers;
    QStringList inputs;        // for inputQuery; empty means cancel
    QStringList openNames;     // for openFileName; empty means cancel
    QStringList saveNames;     // for saveFileName; empty means cancel
    QList<bool> printerAnswers;  // for choosePrinter; empty means accept
    int printerDialogs = 0;

    QList<Shown> shown;
    QStringList dialogCaptions;
    QStringList dialogFolders;   // where each file dialog started
    QStringList dialogFilters;

    Answer messageBox(const QString &text, const QString &caption, Buttons buttons,
                      Icon icon) override;
    bool inputQuery(const QString &caption, const QString &prompt, QString &value) override;
    QString openFileName(const QString &caption, const QString &folder, const QString &filter,
                         const QString &defaultExt) override;
    QString saveFileName(const QString &caption, const QString &folder, const QString &filter,
                         const QString &defaultExt, bool confirmOverwrite) override;
    bool choosePrinter(QPrinter &printer) override;
};

} // namespace test_support
