// The viewer's Tools menu entries ("Tools1" to "Tools10" of "Corvelle.ini") and the start
// of a tool with the time filter and the data file put into its arguments.
#pragma once
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include "viewer/core/names.h"

class QAction;

namespace common { class IniFile; }

namespace viewer_core {

class ToolProcess;

struct TTool {
    QString Name;    // translated, with "...": the menu caption
    QString Link;    // the program
    QString Param;   // the parameter template
    bool Refresh = false;
};

class ToolsMenu {
public:
    static constexpr int MaxTools = 10;

    TTool ToolTable[MaxTools + 1];
    int ToolCount = 0;

    // Reads Tools1.. until the first section without a Name or a Link. A key "Param" +
    // the language's short code wins over "Param".
    void LoadTools(const IniFile &settings, const QString &languageShort);
    // Hides all ten items, then shows the configured ones with their names, so a tool
    // removed by a restore or a language change leaves the menu. items[k - 1] is the
    // item with Tag k.
    void applyToMenu(const QList<QAction *> &items) const;
};

// Replaces the first occurrence of placeholder; no occurrence leaves the text unchanged.
QString ReplaceFirst(const QString &text, const QString &placeholder, const QString &replacement);

// Splits a parameter text into arguments as a command line reads: blanks separate, a
// part in double or single quotes keeps its blanks (the quotes go), "" is an empty
// argument. No shell, so "$", ";" and parentheses are ordinary characters. False, with
// the reason, for a quote that is not closed.
bool SplitToolArguments(const QString &text, QStringList *arguments, QString *error = nullptr);

// A day as the tools get it: "d.M.yyyy" (5.3.2019).
QString ToolDateText(const QDate &date);

// The arguments of a tool: the template split first, then "$date1", "$date2" and
// "$filename" each replaced at its first occurrence, so a replacement is always inside
// one argument, whatever blanks or quotes it holds.
bool ToolArguments(const QString &param, const QDate &from, const QDate &to,
                   const QString &dataFile, QStringList *arguments, QString *error = nullptr);

// The program to start: the link when such a file exists, else the link in the data
// folder.
QString ToolProgramPath(const QString &link);
// The program of a link (as ToolProgramPath), or false with why it cannot be started,
// naming the link as configured: "is a folder", "not found", "is not executable".
bool ResolveToolProgram(const QString &link, QString *program, QString *reason);

// The menu caption without its "...", for the status texts.
QString ToolShownName(const TTool &tool);

// Starts the tool in `process` without waiting for it. False, with the message's reason
// ("LINK: not found"), when it cannot be started.
bool StartTool(ToolProcess &process, const TTool &tool, const QDate &from, const QDate &to,
               const QString &dataFile, QString *error);

} // namespace viewer_core
