// Qt's own texts (the file dialogs' "Look in" and "File name", the buttons of message and
// input boxes) in the program's language, from the translations Qt ships with the system
// (Debian: qt6-translations-l10n). The station and the viewer apply them with their own.
#pragma once
#include <QString>

namespace common {

// The ISO 639 code of Qt's translation files for a language's short code of
// "messages.ini" ("CZ" is Czech, "cs"); empty for English, whose texts Qt has built in.
QString QtLanguageCode(const QString &languageShort);

// Installs Qt's translation for the current language (CurrentLanguage), replacing the one
// installed before; for English, or where the system has none, Qt speaks English. Looks in
// `folder`, or in Qt's own translations folder when it is empty. True when one is installed.
bool ApplyQtTranslations(const QString &folder = QString());

} // namespace common
