// Translation of the programs' English source texts through the message table of the
// current language, and the ".todo" file that collects the texts a language lacks.
// Language 0 shows the source texts, except where its own table (messages_en.txt) holds a
// mended English text for a misspelt key; it never writes a ".todo" file.
#pragma once
#include <QString>
#include <QStringList>

namespace common {

extern int CurrentLanguage;
extern int LanguageCount;
extern QString LanguageFolder;
extern QString LanguageNames[100];
extern int LanguageCharsets[100];
extern QString LanguageFiles[100];
extern QString LanguageShorts[100];
extern QString LanguageMBusDefs[100];
extern int MessageCount;

void LoadLanguageTable();
void LoadMessages();
QString Translate(const QString &text);
QString TranslateSpaced(const QString &text);   // station: text + " "; viewer: " " + text + " "
QString TranslateColon(const QString &text);
QString TranslateEllipsis(const QString &text);
// One-argument printf-style patterns ("Sending SND_NKE - %i.try"). A translated pattern
// whose conversions do not fit the argument falls back to the source pattern.
QString TranslateFormat(const QString &pattern, const QString &arg);
QString TranslateFormat(const QString &pattern, int arg);
QString TranslateCStr(const QString &text);
// The user's text for a file refused because it is no regular file (a folder, a named pipe,
// a device): "Not a regular file: " and the path, translated.
QString NotRegularFileText(const QString &path);
int LanguageCharset();
QString LanguageFilePath(const QString &suffix);
// The language a fresh installation starts in, with no stored choice: Czech (1) where the
// system's locale for messages is Czech, else English (0). The locale is the first of
// LC_ALL, LC_MESSAGES and LANG that is set, as for any program's messages.
int SystemLanguage();
// 1 for a locale name of Czech ("cs", "cs_CZ.UTF-8", "cs_CZ@euro"), else 0.
int LanguageForLocaleName(const QString &localeName);

// What the language files gave that could not be used, for the status bar; empty when
// all was well: a Files entry of messages.ini outside the language folder (the default
// file is read instead), and a message file in another encoding or with lines ended by
// CR alone (its texts are shown in English). Each load logs it once.
QString LanguageFilesProblem();

// The missing-texts file of the current language: its message file's name + ".todo", in
// the data folder. Empty when the language has no message file.
QString MissingTextsFilePath();

// The viewer's build puts a blank on both sides in TranslateSpaced.
void SetSpacedBothSides(bool both);
// Tests point the language folder somewhere else before LoadLanguageTable.
void SetLanguageFolderOverride(const QString &folder);

} // namespace common
