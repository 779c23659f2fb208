/*
 * Turns hex text into bytes: tokens split on spaces, tabs and line breaks must be exactly two hex
 * digits each. ReadHexFile refuses large files and non-ASCII bytes before handing the text to
 * ParseHexText. Every failure goes through fail, which empties the output and sets the message, so
 * a caller never sees a partial result.
 */
#include "tools/meter_simulator/hex_file.h"

#include <QFile>

#include "tools/meter_simulator/names.h"

namespace meter_simulator {

namespace {

constexpr qint64 kMaxHexFileSize = 1024 * 1024;

int hexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

bool isSeparator(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

bool fail(QString *error, const QString &message, QByteArray &bytes)
{
    bytes.clear();
    if (error)
        *error = message;
    return false;
}

} // namespace

bool ParseHexText(const QString &text, QByteArray &bytes, QString *error)
{
    QByteArray out;
    // Each byte needs at least two digits and a separator, so "68 03" (5 characters) reserves 2
    // bytes.
    out.reserve(text.size() / 3 + 1);
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        if (isSeparator(text.at(i))) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < n && !isSeparator(text.at(i)))
            ++i;
        const QStringView token = QStringView(text).mid(start, i - start);
        // Any token length other than 2 gives -1, so "6" and "680" both fail.
        const int hi = token.size() == 2 ? hexDigitValue(token.at(0)) : -1;
        const int lo = token.size() == 2 ? hexDigitValue(token.at(1)) : -1;
        if (hi < 0 || lo < 0) {
            // The character position is 1-based, the byte number is the one the token would have
            // become, and the token is cut to 16 characters.
            return fail(error,
                        QStringLiteral("bad hex byte \"%1\" at character %2 (byte %3)")
                            .arg(token.left(16).toString())
                            .arg(start + 1)
                            .arg(out.size() + 1),
                        bytes);
        }
        out.append(char((hi << 4) | lo));
    }
    // Empty text, or text of separators only, is an error, not an empty success.
    if (out.isEmpty())
        return fail(error, QStringLiteral("no bytes in hex text"), bytes);
    bytes = out;
    if (error)
        error->clear();
    return true;
}

bool ReadHexFile(const QString &path, QByteArray &bytes, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("cannot open %1: %2").arg(path, file.errorString()), bytes);
    if (file.size() > kMaxHexFileSize)
        return fail(error, QStringLiteral("%1 is too large for a telegram file").arg(path), bytes);
    // Reading one byte more than the limit catches a file that holds more than its reported size.
    const QByteArray raw = file.read(kMaxHexFileSize + 1);
    if (raw.size() > kMaxHexFileSize)
        return fail(error, QStringLiteral("%1 is too large for a telegram file").arg(path), bytes);
    for (const char c : raw) {
        // Only ASCII passes, so fromLatin1 below maps each byte to one character.
        if (static_cast<unsigned char>(c) >= 0x80)
            return fail(error, QStringLiteral("%1 holds non-ASCII bytes").arg(path), bytes);
    }
    QString parseError;
    if (!ParseHexText(QString::fromLatin1(raw), bytes, &parseError))
        return fail(error, QStringLiteral("%1: %2").arg(path, parseError), bytes);
    if (error)
        error->clear();
    return true;
}

} // namespace meter_simulator
