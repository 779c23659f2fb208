// Keeps the shipped language files in step with the code: every text the programs pass
// to a translate function is in the reference list, and the Czech file translates it.
#include "support/qt_print.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// Every path in these tests is built on this root, which comes from a compile-time definition. The
// files read are therefore those under that folder.
QString sourceDir()
{
    return QStringLiteral(QUELLMARK_SOURCE_DIR);
}

// Returns the lowercased text before the first ';' of each line. On failure it sets *problem and
// returns an empty set. On success *problem is left as it was, so a caller reusing one string
// relies on stopping at the first reported problem.
QSet<QString> messageKeys(const QString &path, QString *problem)
{
    QSet<QString> keys;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *problem = "cannot open " + path;
        return keys;
    }
    const QByteArray bytes = f.readAll();
    // The pair read low byte first in the loop below marks the file as UTF-16 little-endian;
    // without it the file is refused.
    if (!bytes.startsWith("\xFF\xFE")) {
        *problem = path + " does not begin with FF FE";
        return keys;
    }
    QString text;
    // Starts at 2 to skip the mark and joins each byte pair low byte first, e.g. 41 00 gives 'A'.
    // A lone last byte is dropped because i + 1 must be in range.
    for (int i = 2; i + 1 < bytes.size(); i += 2)
        text += QChar(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    // Split on '\n' only, so a '\r' stays at each line end, but it lies after the ';' and is never
    // part of a key.
    for (const QString &line : text.split('\n', Qt::SkipEmptyParts)) {
        const int semi = line.indexOf(';');
        // Skips lines with no ';' (index -1) and lines starting with ';' (index 0), which would
        // give an empty key.
        if (semi > 0)
            keys.insert(line.left(semi).toLower());
    }
    return keys;
}

QString unescape(const QString &literal)
{
    QString out;
    for (int i = 0; i < literal.size(); ++i) {
        if (literal[i] == '\\' && i + 1 < literal.size()) {
            const QChar n = literal[++i];
            out += n == 'n' ? QChar('\n') : n == 't' ? QChar('\t') : n;
        } else {
            out += literal[i];
        }
    }
    return out;
}

// Every string literal passed directly to a translate function in the sources.
QMap<QString, QString> translatedLiterals()
{
    QMap<QString, QString> found;
    // Capture 1 is the inside of the first argument when it is a string literal; backslash pairs
    // are allowed so an escaped quote does not end it. Literals held in variables, built by macros
    // or joined from adjacent pieces are found only up to the first piece, or not at all.
    const QRegularExpression call(
        R"(\b(?:Translate|TranslateSpaced|TranslateColon|TranslateEllipsis|TranslateFormat|TranslateCStr)\s*\(\s*"((?:[^"\\]|\\.)*)\")");
    // Only these folders and their subfolders are searched, and only *.cpp and *.h files.
    const QStringList folders = {"common", "mbus", "station", "station_app", "viewer", "tableview"};
    for (const QString &folder : folders) {
        QDirIterator it(sourceDir() + "/" + folder, {"*.cpp", "*.h"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            // A file that cannot be opened is skipped without failing the test.
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(f.readAll());
            auto m = call.globalMatch(text);
            while (m.hasNext()) {
                const QString literal = unescape(m.next().captured(1));
                // Empty literals are ignored. For a text used in several files, insert overwrites,
                // so the last file visited is the one named in a failure.
                if (!literal.isEmpty())
                    found.insert(literal, path.mid(sourceDir().size() + 1));
            }
        }
    }
    return found;
}

}  // namespace

TEST(LanguageFiles, EveryTranslatedTextIsInTheReferenceListAndInCzech)
{
    QString problem;
    const QSet<QString> reference =
        messageKeys(sourceDir() + "/data/language/messages_uk.txt", &problem);
    // The second messageKeys call below reuses problem, which is only meaningful because this
    // assert ends the test on the first problem.
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    const QSet<QString> czech = messageKeys(sourceDir() + "/data/language/messages_cz.txt", &problem);
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();

    const auto literals = translatedLiterals();
    // Each literal is lowercased to match the lowercased keys, so a difference only in case is not
    // reported.
    for (auto it = literals.begin(); it != literals.end(); ++it) {
        EXPECT_TRUE(reference.contains(it.key().toLower()))
            << "missing from messages_uk.txt: \"" << it.key().toStdString() << "\" ("
            << it.value().toStdString() << ")";
        EXPECT_TRUE(czech.contains(it.key().toLower()))
            << "missing from messages_cz.txt: \"" << it.key().toStdString() << "\" ("
            << it.value().toStdString() << ")";
    }
}

// At every start the reference list is translated once so that the .todo file lists what the
// language lacks: every reference key must be in the Czech file, blanks at its ends included.
TEST(LanguageFiles, CzechTranslatesEveryReferenceKey)
{
    QString problem;
    const QSet<QString> reference =
        messageKeys(sourceDir() + "/data/language/messages_uk.txt", &problem);
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    const QSet<QString> czech = messageKeys(sourceDir() + "/data/language/messages_cz.txt", &problem);
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    // Both sides are already lowercased, so this is a plain set difference.
    QStringList missing;
    for (const QString &key : reference) {
        if (!czech.contains(key))
            missing << key;
    }
    // Sorted so the failure message lists the same keys in the same order on every run.
    missing.sort();
    EXPECT_TRUE(missing.isEmpty()) << "missing from messages_cz.txt: \"" << missing.join("\", \"").toStdString() << "\"";
}

// The English table only mends misspelt source texts: each of its keys is a source text,
// and its text is a different, non-empty one with the same conversions.
TEST(LanguageFiles, EnglishTableMendsOnlyKnownSourceTexts)
{
    QString problem;
    const QSet<QString> reference =
        messageKeys(sourceDir() + "/data/language/messages_uk.txt", &problem);
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    QFile file(sourceDir() + "/data/language/messages_en.txt");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    QString text;
    for (int i = 2; i + 1 < bytes.size(); i += 2)
        text += QChar(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    // Matches printf-style conversions such as "%s", "%d" or "%-5.2f". The lists compared below
    // keep order, so swapped conversions in a mended text fail.
    const QRegularExpression conversion(QStringLiteral("%[-+ #0-9.]*[a-zA-Z]"));
    auto conversions = [&conversion](const QString &s) {
        QStringList found;
        for (auto m = conversion.globalMatch(s); m.hasNext();)
            found << m.next().captured();
        return found;
    };
    int entries = 0;
    for (const QString &line : text.split('\n', Qt::SkipEmptyParts)) {
        const int semi = line.indexOf(';');
        // Unlike messageKeys, which skips such lines, a line with no key here ends the whole test.
        ASSERT_GT(semi, 0) << line.toStdString();
        const QString key = line.left(semi);
        // Removes every tab and '\r' in the mended text, not only at its ends; the '\r' is left
        // over from splitting on '\n'.
        const QString mended = line.mid(semi + 1).remove('\t').remove('\r');
        EXPECT_TRUE(reference.contains(key.toLower())) << "not a source text: " << key.toStdString();
        EXPECT_FALSE(mended.isEmpty()) << key.toStdString();
        // Compared exactly, so a mend that changes only case counts as different, while the lookup
        // above ignores case.
        EXPECT_NE(mended, key);
        EXPECT_EQ(conversions(mended), conversions(key)) << key.toStdString();
        ++entries;
    }
    // Stops a file holding nothing after its mark from passing with no entry checked.
    EXPECT_GT(entries, 0);
}
