#include "common/qt_translations.h"
#include "common/lang.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

namespace common {

namespace {

std::unique_ptr<QTranslator> &installedTranslator()
{
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

}  // namespace

QString QtLanguageCode(const QString &languageShort)
{
    const QString code = languageShort.trimmed().toLower();
    // The short codes name countries where that differs from the language: "UK" stands
    // for English, "CZ" for Czech.
    if (code.isEmpty() || code == QLatin1String("uk") || code == QLatin1String("en") || code == QLatin1String("gb"))
        return QString();
    if (code == QLatin1String("cz"))
        return QStringLiteral("cs");
    return code;
}

bool ApplyQtTranslations(const QString &folder)
{
    std::unique_ptr<QTranslator> &installed = installedTranslator();
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    if (CurrentLanguage < 0 || CurrentLanguage >= 100 || !QCoreApplication::instance())
        return false;
    const QString code = QtLanguageCode(LanguageShorts[CurrentLanguage]);
    if (code.isEmpty())
        return false;
    const QString where = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    auto translator = std::make_unique<QTranslator>();
    // "qt_cs" gathers the translations of Qt's modules the programs use (qtbase).
    if (!translator->load(QStringLiteral("qt_") + code, where)
        && !translator->load(QStringLiteral("qtbase_") + code, where))
        return false;
    QCoreApplication::installTranslator(translator.get());
    installed = std::move(translator);
    return true;
}

} // namespace common
