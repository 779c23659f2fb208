// Text of files: written as UTF-8; a line that is not valid UTF-8 is read as Windows-1250,
// the code page of files made by the original programs. Lines end in CR LF or LF.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace common {

QString DecodeText(const QByteArray &bytes);     // UTF-8, else Windows-1250
QString DecodeWindows1250(const QByteArray &bytes);
QByteArray EncodeText(const QString &text);      // UTF-8
// Splits at LF and drops one CR before each LF; each line decoded on its own.
QStringList SplitLines(const QByteArray &bytes);
// Reads a whole text file into lines; false when it cannot be opened.
bool ReadTextLines(const QString &path, QStringList &lines);
// TAB, CR, LF and other control characters become blanks (fields, names, values).
QString BlankControls(const QString &text);

} // namespace common
