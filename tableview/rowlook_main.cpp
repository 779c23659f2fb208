// Rowlook: shows the TAB-separated file named on the command line in aligned columns.
#include "common/widgets/qt_ui_services.h"
#include "tableview/table_window.h"

#include <QApplication>
#include <QGuiApplication>
#include <exception>

namespace {
// Without a screen (the offscreen platform of scripts and tests) nobody can close a
// message box; the text has already gone to stderr, so the box is left out.
class HeadlessUi : public UiServices {
public:
    Answer messageBox(const QString &, const QString &, Buttons buttons, Icon) override
    {
        return buttons == Ok || buttons == OkCancel ? AnswerOk : AnswerNo;
    }
    bool inputQuery(const QString &, const QString &, QString &) override { return false; }
    QString openFileName(const QString &, const QString &, const QString &,
                         const QString &) override
    {
        return QString();
    }
    QString saveFileName(const QString &, const QString &, const QString &, const QString &,
                         bool) override
    {
        return QString();
    }
};
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    InstallQtUi();
    QApplication::setApplicationName(QStringLiteral("Rowlook"));
    HeadlessUi headless;
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        SetAppUi(&headless);
    int code = 1;
    try {
        TMainF window;
        if (window.CmCreate(QCoreApplication::arguments().mid(1))) {
            window.show();
            code = app.exec();
        }
    } catch (const std::exception &e) {
        ShowRowlookMessage(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        qCritical("Rowlook: ended by an exception of unknown type");
        ShowRowlookMessage(QString());
    }
    SetAppUi(nullptr);
    return code;
}
