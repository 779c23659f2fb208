/*
 * Keeps the process-wide UI implementation that AppUi() returns. It starts at a static headless
 * object; SetAppUi switches it, and SetDefaultUi chooses what a null SetAppUi falls back to. The
 * headless answers never wait for a user.
 */
#include "common/ui_services.h"

#include <QTextStream>
#include <cstdio>

namespace common {

namespace {
HeadlessUiServices g_headless;
UiServices *g_default = &g_headless;
UiServices *g_ui = &g_headless;
}

UiServices &AppUi()
{
    return *g_ui;
}

void SetAppUi(UiServices *ui)
{
    g_ui = ui ? ui : g_default;
}

void SetDefaultUi(UiServices *ui)
{
    // Only a current UI that is the old default follows the new one; an implementation installed
    // by SetAppUi stays in place.
    const bool wasDefault = g_ui == g_default;
    g_default = ui ? ui : &g_headless;
    if (wasDefault)
        g_ui = g_default;
}

bool UiServices::choosePrinter(QPrinter &)
{
    return true;
}

UiServices::Answer HeadlessUiServices::messageBox(const QString &text, const QString &caption,
                                                  Buttons buttons, Icon)
{
    if (m_echo) {
        QTextStream err(stderr);
        err << caption << ": " << text << Qt::endl;
    }
    // The refusing answer for each set: Ok gives Ok, YesNo gives No, and any box with Cancel gives
    // Cancel.
    switch (buttons) {
    case Ok: return AnswerOk;
    case YesNo: return AnswerNo;
    case OkCancel:
    case YesNoCancel: return AnswerCancel;
    }
    return AnswerCancel;
}

bool HeadlessUiServices::inputQuery(const QString &, const QString &, QString &)
{
    return false;
}

QString HeadlessUiServices::openFileName(const QString &, const QString &, const QString &,
                                         const QString &)
{
    return QString();
}

QString HeadlessUiServices::saveFileName(const QString &, const QString &, const QString &,
                                         const QString &, bool)
{
    return QString();
}

} // namespace common
