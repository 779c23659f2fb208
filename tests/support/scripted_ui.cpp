#include "scripted_ui.h"

#include "tests/support/names.h"

namespace test_support {

ScriptedUi::ScriptedUi()
{
    SetAppUi(this);
}

ScriptedUi::~ScriptedUi()
{
    SetAppUi(nullptr);
}

UiServices::Answer ScriptedUi::messageBox(const QString &text, const QString &caption,
                                          Buttons buttons, Icon icon)
{
    shown.append(Shown{text, caption, buttons, icon});
    if (!answers.isEmpty())
        return answers.takeFirst();
    return buttons == Ok || buttons == OkCancel ? AnswerOk : AnswerYes;
}

bool ScriptedUi::inputQuery(const QString &caption, const QString &, QString &value)
{
    dialogCaptions << caption;
    if (inputs.isEmpty())
        return false;
    value = inputs.takeFirst();
    return true;
}

QString ScriptedUi::openFileName(const QString &caption, const QString &folder, const QString &filter,
                                 const QString &)
{
    dialogCaptions << caption;
    dialogFolders << folder;
    dialogFilters << filter;
    return openNames.isEmpty() ? QString() : openNames.takeFirst();
}

QString ScriptedUi::saveFileName(const QString &caption, const QString &folder, const QString &filter,
                                 const QString &, bool)
{
    dialogCaptions << caption;
    dialogFolders << folder;
    dialogFilters << filter;
    return saveNames.isEmpty() ? QString() : saveNames.takeFirst();
}

bool ScriptedUi::choosePrinter(QPrinter &)
{
    ++printerDialogs;
    return printerAnswers.isEmpty() ? true : printerAnswers.takeFirst();
}

} // namespace test_support
