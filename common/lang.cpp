#include "common/lang.h"
#include "common/folders.h"
#include "common/ini_file.h"
#include "common/regular_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>
#include <QLocale>
#include <QSet>
#include <algorithm>
#include <vector>

namespace common {

int CurrentLanguage = 0;
int LanguageCount = 0;
QString LanguageFolder;
QString LanguageNames[100];
int LanguageCharsets[100];
QString LanguageFiles[100];
QString LanguageShorts[100];
QString LanguageMBusDefs[100];
int MessageCount = 0;

namespace {

constexpr int kMaxLanguages = 100;
constexpr int kMaxMessages = 999;

std::vector<QString> g_keys;
std::vector<QString> g_texts;
// Texts already written to the .todo file since the message table was loaded: a station
// runs for months, so each missing text is written once, not at every call.
QSet<QString> g_reportedMissing;
bool g_spacedBothSides = false;
QString g_folderOverride;
// What the last LoadLanguageTable and LoadMessages could not use, for the programs to say.
QStringList g_tableProblems;
QString g_messagesProblem;
// The current message file was refused: its texts are shown in English, and no .todo
// file lists every text as missing.
bool g_messagesRefused = false;

// A language number outside the table means the source texts.
int effectiveLanguage()
{
    if (CurrentLanguage <= 0 || CurrentLanguage >= LanguageCount || CurrentLanguage >= kMaxLanguages)
        return 0;
    return CurrentLanguage;
}

QString readUtf16File(const QString &path, bool *ok, bool *notUtf16 = nullptr)
{
    // Message files hold a few thousand texts; anything far larger is no message file.
    constexpr qint64 kMaxMessageFile = 16 * 1024 * 1024;
    QByteArray bytes;
    *ok = ReadRegularFile(path, kMaxMessageFile, bytes) == RegularFile::Failure::None;
    if (!*ok)
        return QString();
    // A file saved in another encoding (UTF-8, UTF-16 big-endian) reads as one garbled
    // entry: every text would fall back to English without a word.
    if (!bytes.startsWith("\xFF\xFE")) {
        *ok = false;
        if (notUtf16)
            *notUtf16 = true;
        return QString();
    }
    const qsizetype units = bytes.size() / 2;
    QString text(units, Qt::Uninitialized);
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    for (qsizetype i = 0; i < units; ++i)
        text[i] = QChar(static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8)));
    return text;
}

// A CR that ends a line without an LF (an editor of old Macs, a copy through one): the
// next entry would join the text of this one. A CR right after ";" is dropped by the
// entry rule and is no line end.
bool hasLoneCr(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n') && (i == 0 || text[i - 1] != ';'))
            return true;
    }
    return false;
}

// A Files entry names a file inside the language folder: "../" or an absolute path would
// read any file as messages and write its .todo into the data folder.
bool insideLanguageFolder(const QString &entry)
{
    if (entry.isEmpty())
        return true;   // names no file: nothing is read, as for a missing file
    if (QDir::isAbsolutePath(entry))
        return false;
    const QString folder = QDir::cleanPath(LanguageFolder);
    const QString path = QDir::cleanPath(folder + QLatin1Char('/') + entry);
    return path.startsWith(folder + QLatin1Char('/'));
}

void appendMissing(const QString &text)
{
    if (LanguageFiles[effectiveLanguage()].isEmpty())
        return;
    RegularFile file;
    if (!file.open(MissingTextsFilePath(), RegularFile::Append))
        return;
    const bool isNew = file.sizeAtOpen() == 0;
    QByteArray out;
    auto put = [&out](char16_t c) {
        out.append(static_cast<char>(c & 0xFF));
        out.append(static_cast<char>(c >> 8));
    };
    if (isNew)
        put(0xFEFF);
    for (QChar c : text + ";\t\n")
        put(c.unicode());
    file.writeAll(out);
}

}  // namespace

void SetSpacedBothSides(bool both)
{
    g_spacedBothSides = both;
}

void SetLanguageFolderOverride(const QString &folder)
{
    g_folderOverride = folder;
    if (!g_folderOverride.isEmpty() && !g_folderOverride.endsWith('/'))
        g_folderOverride += '/';
}

void LoadLanguageTable()
{
    LanguageFolder = g_folderOverride.isEmpty() ? ProgramFolder("language/") : g_folderOverride;
    const IniFile ini(LanguageFolder + "messages.ini");
    g_tableProblems.clear();
    LanguageCount = qBound(0, ini.ReadInteger("Main", "Total", 5), kMaxLanguages);
    for (int i = 0; i < kMaxLanguages; ++i) {
        if (i >= LanguageCount) {
            LanguageNames[i].clear();
            LanguageCharsets[i] = 1;
            LanguageFiles[i].clear();
            LanguageShorts[i].clear();
            LanguageMBusDefs[i].clear();
            continue;
        }
        const QString key = QString::number(i);
        LanguageNames[i] = ini.ReadString("Names", key, "---");
        LanguageCharsets[i] = ini.ReadInteger("Charsets", key, 1);
        QString file = ini.ReadString("Files", key, "messages_uk.txt");
        if (!insideLanguageFolder(file)) {
            g_tableProblems << QStringLiteral("Files/") + key + QLatin1Char('=') + file;
            file = QStringLiteral("messages_uk.txt");
        }
        LanguageFiles[i] = LanguageFolder + file;
        LanguageShorts[i] = ini.ReadString("Shorts", key, "UK");
        LanguageMBusDefs[i] = ini.ReadString("MBusDef", key, "MBusdef.ini");
    }
    if (!g_tableProblems.isEmpty())
        qWarning().noquote() << LanguageFolder + "messages.ini: files outside the language folder are not read:"
                             << g_tableProblems.join(QStringLiteral(", "));
}

void LoadMessages()
{
    bool ok = false;
    bool notUtf16 = false;
    const QString path = LanguageFiles[effectiveLanguage()];
    const QString text = readUtf16File(path, &ok, &notUtf16);
    const bool loneCr = ok && hasLoneCr(text);
    g_messagesProblem.clear();
    if (notUtf16 || loneCr) {
        // The texts are the source texts rather than a garbled table, and the programs
        // say why in their status bar; the log has it once per load.
        g_keys.clear();
        g_texts.clear();
        g_reportedMissing.clear();
        MessageCount = 0;
        g_messagesRefused = true;
        g_messagesProblem = Translate("The message file cannot be used, the texts are shown in English") + QStringLiteral(": ")
                            + path + QStringLiteral(" (")
                            + (notUtf16 ? Translate("it is not UTF-16 little-endian text with a byte-order mark")
                                        : Translate("its lines end in CR alone"))
                            + QLatin1Char(')');
        qWarning().noquote() << g_messagesProblem;
        return;
    }
    if (!ok)
        return;
    g_messagesRefused = false;
    g_keys.clear();
    g_texts.clear();
    g_reportedMissing.clear();
    qsizetype i = 1;  // the byte-order mark is skipped unread
    const qsizetype n = text.size();
    while (i < n && static_cast<int>(g_keys.size()) < kMaxMessages) {
        const qsizetype semi = text.indexOf(';', i);
        if (semi < 0)
            break;
        const QString key = text.mid(i, semi - i);
        i = semi + 1;
        QString value;
        // The character after ";" is dropped when it is a blank, TAB or CR; any other
        // character, an LF included, begins the text.
        if (i < n) {
            if (text[i] != ' ' && text[i] != '\t' && text[i] != '\r')
                value += text[i];
            ++i;
        }
        while (i < n && text[i] != '\n') {
            if (text[i] != '\t' && text[i] != '\r')
                value += text[i];
            ++i;
        }
        if (i < n)
            ++i;  // the LF
        g_keys.push_back(key.toLower());
        g_texts.push_back(value);
    }
    MessageCount = static_cast<int>(g_keys.size());

    if (!LanguageFiles[effectiveLanguage()].isEmpty())
        QFile::remove(MissingTextsFilePath());
    // The source texts lack nothing: their table only mends the English of a few keys.
    if (effectiveLanguage() == 0)
        return;

    bool refOk = false;
    const QString reference = readUtf16File(LanguageFolder + "messages_uk.txt", &refOk);
    if (!refOk)
        return;
    qsizetype r = 1;
    while (r < reference.size()) {
        qsizetype semi = reference.indexOf(';', r);
        if (semi < 0)
            semi = reference.size();
        // Blanks at the ends belong to a key ("Unresolved collision: " is shown with the
        // pattern after it): trimmed, it would be reported missing from every language.
        // Only line-end characters around it are dropped.
        QString key = reference.mid(r, semi - r);
        while (!key.isEmpty() && (key.front() == '\r' || key.front() == '\n' || key.front() == '\t'))
            key.remove(0, 1);
        while (!key.isEmpty() && (key.back() == '\r' || key.back() == '\n' || key.back() == '\t'))
            key.chop(1);
        r = semi + 4;  // ";" and the three characters after it
        if (!key.isEmpty())
            Translate(key);
    }
}

QString Translate(const QString &text)
{
    const QString lower = text.toLower();
    const int count = std::min(MessageCount, static_cast<int>(g_keys.size()));
    if (effectiveLanguage() == 0) {
        // Some source texts are misspelt, but they are the keys of every language's table;
        // the English table shows them mended. A text it does not hold is shown as it is.
        for (int i = 0; i < count; ++i) {
            if (g_keys[i] == lower)
                return g_texts[i].isEmpty() ? text : g_texts[i];
        }
        return text;
    }
    for (int i = 0; i < count; ++i) {
        if (g_keys[i] == lower)
            return g_texts[i];
    }
    if (!g_messagesRefused && !g_reportedMissing.contains(text)) {
        g_reportedMissing.insert(text);
        appendMissing(text);
    }
    return text;
}

QString TranslateSpaced(const QString &text)
{
    return g_spacedBothSides ? " " + Translate(text) + " " : Translate(text) + " ";
}

QString TranslateColon(const QString &text)
{
    return Translate(text) + ": ";
}

QString TranslateEllipsis(const QString &text)
{
    return Translate(text) + "...";
}

QString TranslateCStr(const QString &text)
{
    return Translate(text);
}

namespace {

enum class ArgKind { Integer, Text };

// A width or precision beyond this is no status text but a way to make the formatted
// text gigabytes long.
constexpr int kMaxFieldWidth = 99;

// Skips the digits at i; false when they give a number above kMaxFieldWidth.
bool skipFieldWidth(const QString &pattern, qsizetype &i)
{
    int value = 0;
    while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9') {
        value = value * 10 + (pattern[i].unicode() - '0');
        if (value > kMaxFieldWidth)
            return false;
        ++i;
    }
    return true;
}

// True when the pattern holds no conversion, or exactly one that takes an argument of
// the given kind and nothing a printf could misread ("%n", "*" widths, length modifiers,
// huge widths).
bool patternFits(const QString &pattern, ArgKind kind)
{
    int conversions = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%')
            continue;
        ++i;
        if (i < pattern.size() && pattern[i] == '%')
            continue;
        while (i < pattern.size() && QString("-+ #0").contains(pattern[i]))
            ++i;
        if (!skipFieldWidth(pattern, i))
            return false;
        if (i < pattern.size() && pattern[i] == '.') {
            ++i;
            if (!skipFieldWidth(pattern, i))
                return false;
        }
        if (i >= pattern.size())
            return false;
        const QChar c = pattern[i];
        const bool fits = kind == ArgKind::Integer ? QString("diuxXoc").contains(c) : c == 's';
        if (!fits)
            return false;
        ++conversions;
    }
    return conversions <= 1;
}

}  // namespace

QString TranslateFormat(const QString &pattern, const QString &arg)
{
    QString chosen = Translate(pattern);
    if (!patternFits(chosen, ArgKind::Text))
        chosen = pattern;
    if (!patternFits(chosen, ArgKind::Text))
        return chosen;
    const QByteArray utf8 = arg.toUtf8();
    return QString::asprintf(chosen.toUtf8().constData(), utf8.constData());
}

QString TranslateFormat(const QString &pattern, int arg)
{
    QString chosen = Translate(pattern);
    if (!patternFits(chosen, ArgKind::Integer))
        chosen = pattern;
    if (!patternFits(chosen, ArgKind::Integer))
        return chosen;
    return QString::asprintf(chosen.toUtf8().constData(), arg);
}

QString NotRegularFileText(const QString &path)
{
    return TranslateFormat("Not a regular file: %s", path);
}

int LanguageCharset()
{
    return LanguageCharsets[effectiveLanguage()] & 0xFF;
}

int LanguageForLocaleName(const QString &localeName)
{
    const QString language = localeName.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('.'), 0, 0)
                                 .section(QLatin1Char('@'), 0, 0);
    return language.compare(QLatin1String("cs"), Qt::CaseInsensitive) == 0 ? 1 : 0;
}

int SystemLanguage()
{
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return LanguageForLocaleName(value);
    }
    return LanguageForLocaleName(QLocale::system().name());
}

QString LanguageFilesProblem()
{
    QStringList parts;
    if (!g_tableProblems.isEmpty())
        parts << Translate("A language file outside the language folder is not read") + QStringLiteral(": ")
                     + g_tableProblems.join(QStringLiteral(", "));
    if (!g_messagesProblem.isEmpty())
        parts << g_messagesProblem;
    return parts.join(QStringLiteral("  "));
}

QString MissingTextsFilePath()
{
    const QString messages = LanguageFiles[effectiveLanguage()];
    if (messages.isEmpty())
        return QString();
    // The program folder is not writable once installed; the data folder always is.
    return DataFilePath(QFileInfo(messages).fileName() + ".todo");
}

QString LanguageFilePath(const QString &suffix)
{
    return LanguageFiles[effectiveLanguage()] + suffix;
}

} // namespace common
