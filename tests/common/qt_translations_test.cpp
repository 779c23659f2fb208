#include "common/qt_translations.h"
#include "common/lang.h"
#include "support/qt_print.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <gtest/gtest.h>

using namespace common;

namespace {

// Restores the language table's entries the test changes.
class LanguageScope {
public:
    LanguageScope() : m_language(CurrentLanguage), m_shorts{LanguageShorts[0], LanguageShorts[1]} {}
    ~LanguageScope()
    {
        CurrentLanguage = m_language;
        LanguageShorts[0] = m_shorts[0];
        LanguageShorts[1] = m_shorts[1];
        ApplyQtTranslations();
    }
    LanguageScope(const LanguageScope &) = delete;
    LanguageScope &operator=(const LanguageScope &) = delete;

private:
    int m_language;
    QString m_shorts[2];
};

}  // namespace

TEST(QtTranslations, ShortCodesNameTheLanguageOfQtsFiles)
{
    const struct { const char *shortCode; const char *language; } cases[] = {
        {"UK", ""}, {"EN", ""}, {"", ""}, {"CZ", "cs"}, {"cz", "cs"}, {"SK", "sk"}, {"DE", "de"}, {" PL ", "pl"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QtLanguageCode(c.shortCode), QString::fromLatin1(c.language)) << c.shortCode;
}

// In Czech the file dialogs and message boxes speak Czech ("Look in", "File name", the
// buttons); back in English Qt's own texts are English again.
TEST(QtTranslations, CzechInstallsQtsCzechTextsAndEnglishRemovesThem)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!QFileInfo::exists(folder + "/qtbase_cs.qm"))
        GTEST_SKIP() << "Qt's Czech translations are not installed (qt6-translations-l10n)";
    LanguageScope scope;
    LanguageShorts[0] = "UK";
    LanguageShorts[1] = "CZ";

    CurrentLanguage = 1;
    EXPECT_TRUE(ApplyQtTranslations());
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "Look in:"), "Look in:");
    EXPECT_NE(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancel");
    // Applied twice, it stays one translator.
    EXPECT_TRUE(ApplyQtTranslations());

    CurrentLanguage = 0;
    EXPECT_FALSE(ApplyQtTranslations());
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), "Look in:");
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancel");

    // A folder without Qt's files leaves Qt English.
    CurrentLanguage = 1;
    EXPECT_FALSE(ApplyQtTranslations("/nonexistent"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), "Look in:");
}
