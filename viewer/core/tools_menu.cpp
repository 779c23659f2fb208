/*
 * Reads the Tools sections of the settings into a fixed table, shows that table on the menu's
 * actions, and starts a chosen tool. Starting runs in an order that matters: the parameter
 * template is split into arguments, the placeholders are filled inside those arguments, the
 * program path is resolved, and only then does ToolProcess start it. Each step reports failure
 * with a reason text, and StartTool puts the configured link in front of the first reason.
 */
#include "viewer/core/tools_menu.h"
#include "common/folders.h"
#include "common/ini_file.h"
#include "common/lang.h"
#include "viewer/core/tool_process.h"

#include <QAction>
#include <QFileInfo>

#include "viewer/core/names.h"

namespace viewer_core {

void ToolsMenu::LoadTools(const IniFile &settings, const QString &languageShort)
{
    const QString languageKey = QStringLiteral("Param") + languageShort;
    ToolCount = 0;
    for (int k = 1; k <= MaxTools; ++k) {
        const QString section = QStringLiteral("Tools") + QString::number(k);
        // The entry is filled in place at index ToolCount, so a section that ends the loop leaves
        // a half-filled entry behind, which the clearing loop below resets. Sections after the
        // first gap are never read: with Tools2 lacking a Name, Tools3 is ignored.
        TTool &entry = ToolTable[ToolCount];
        entry.Name = settings.ReadString(section, QStringLiteral("Name"), QString());
        if (entry.Name.isEmpty())
            break;
        entry.Name = TranslateEllipsis(entry.Name);
        entry.Link = settings.ReadString(section, QStringLiteral("Link"), QString());
        if (entry.Link.isEmpty())
            break;
        const QString general = settings.ReadString(section, QStringLiteral("Param"), QString());
        // The language-specific key is read with the general Param as its default, so it overrides
        // Param only where it is present.
        entry.Param = settings.ReadString(section, languageKey, general);
        entry.Refresh = settings.ReadBool(section, QStringLiteral("Refresh"), false);
        ++ToolCount;
    }
    // Resets every slot from ToolCount through the spare last one, so entries of an earlier load
    // vanish when fewer tools are configured now.
    for (int i = ToolCount; i <= MaxTools; ++i)
        ToolTable[i] = TTool();
}

void ToolsMenu::applyToMenu(const QList<QAction *> &items) const
{
    for (int i = 0; i < items.size(); ++i) {
        QAction *item = items[i];
        if (!item)
            continue;
        // Item i stands for ToolTable[i]; a null item is skipped without shifting that pairing.
        if (i < ToolCount) {
            item->setText(ToolTable[i].Name);
            item->setVisible(true);
        } else {
            item->setVisible(false);
        }
    }
}

QString ReplaceFirst(const QString &text, const QString &placeholder, const QString &replacement)
{
    // An empty placeholder counts as no occurrence, since indexOf would match it at the start of
    // any text.
    const qsizetype at = placeholder.isEmpty() ? -1 : text.indexOf(placeholder);
    if (at < 0)
        return text;
    return text.left(at) + replacement + text.mid(at + placeholder.size());
}

bool SplitToolArguments(const QString &text, QStringList *arguments, QString *error)
{
    QStringList out;
    QString current;
    bool inArgument = false;
    QChar quote;
    // Quotes switch a mode rather than bound an argument, so quoted and unquoted pieces next to
    // each other join: a"b c"d gives the single argument ab cd. There is no escape character, and
    // a quote of the other kind inside quotes is kept as text.
    for (const QChar c : text) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                current += c;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            // Marks the argument as started even if nothing follows, which is how "" yields an
            // empty argument.
            quote = c;
            inArgument = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inArgument) {
                out << current;
                current.clear();
                inArgument = false;
            }
        } else {
            current += c;
            inArgument = true;
        }
    }
    // On this failure the caller's list is left untouched.
    if (!quote.isNull()) {
        if (error)
            *error = QStringLiteral("a quote (%1) is not closed").arg(quote);
        return false;
    }
    if (inArgument)
        out << current;
    if (arguments)
        *arguments = out;
    return true;
}

QString ToolDateText(const QDate &date)
{
    return date.toString(QStringLiteral("d.M.yyyy"));
}

bool ToolArguments(const QString &param, const QDate &from, const QDate &to,
                   const QString &dataFile, QStringList *arguments, QString *error)
{
    QStringList parts;
    if (!SplitToolArguments(param, &parts, error))
        return false;
    const std::pair<QString, QString> replacements[] = {
        {QStringLiteral("$date1"), ToolDateText(from)},
        {QStringLiteral("$date2"), ToolDateText(to)},
        {QStringLiteral("$filename"), dataFile},
    };
    // Placeholders are handled in this order, each only in the first part that holds it; a later
    // part's occurrence stays as written. Because $filename comes last, a data file path that
    // contains "$date1" is put in verbatim.
    for (const auto &[placeholder, value] : replacements) {
        for (QString &part : parts) {
            if (part.contains(placeholder)) {
                part = ReplaceFirst(part, placeholder, value);
                break;
            }
        }
    }
    if (arguments)
        *arguments = parts;
    return true;
}

QString ToolProgramPath(const QString &link)
{
    QString program;
    ResolveToolProgram(link, &program, nullptr);
    return program;
}

bool ResolveToolProgram(const QString &link, QString *program, QString *reason)
{
    // The link as configured when something of that name is there, else the data folder's.
    QString path = link;
    // A dangling symlink counts as present, so it is kept and reported as not found instead of
    // being replaced by the data folder's path.
    if (!QFileInfo::exists(link) && !QFileInfo(link).isSymLink())
        path = DataFilePath(link);
    const QFileInfo info(path);
    QString why;
    // The checks run from the broadest to the narrowest, so only the first failing one gives the
    // reason.
    if (!info.exists())
        why = Translate("not found");
    else if (info.isDir())
        why = Translate("is a folder");
    else if (!info.isFile())
        why = Translate("not a regular file");
    else if (!info.isExecutable())
        why = Translate("is not executable");
    // The path is handed out even on failure, which lets ToolProgramPath return a path for any
    // link.
    if (program)
        *program = path;
    if (why.isEmpty())
        return true;
    if (reason)
        *reason = why;
    return false;
}

QString ToolShownName(const TTool &tool)
{
    QString name = tool.Name;
    if (name.endsWith(QStringLiteral("...")))
        name.chop(3);
    return name;
}

bool StartTool(ToolProcess &process, const TTool &tool, const QDate &from, const QDate &to,
               const QString &dataFile, QString *error)
{
    QStringList arguments;
    QString why;
    QString program;
    // Short-circuit order: an unclosed quote is reported before a missing program, and start is
    // tried only with a resolved path; why holds the reason of the step that failed.
    if (!ToolArguments(tool.Param, from, to, dataFile, &arguments, &why)
        || !ResolveToolProgram(tool.Link, &program, &why) || !process.start(program, arguments, &why)) {
        if (error)
            *error = tool.Link + QStringLiteral(": ") + why;
        return false;
    }
    return true;
}

} // namespace viewer_core
