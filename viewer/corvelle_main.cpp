// Corvelle, the data viewer: one running copy per user, one main window.
#include "common/format_settings.h"
#include "common/single_instance.h"
#include "common/widgets/qt_ui_services.h"
#include "viewer/main_window.h"

#include <QApplication>
#include <QMessageBox>
#include <QtDebug>
#include <exception>

namespace {

// An exception that leaves an event handler is shown, and the program goes on.
class GuardedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception &e) {
            qCritical() << "Corvelle:" << e.what();
            AppUi().messageBox(QString::fromLocal8Bit(e.what()), QStringLiteral("Corvelle"), UiServices::Ok,
                               UiServices::Error);
        } catch (...) {
            qCritical() << "Corvelle: unknown exception";
            AppUi().messageBox(QString(), QStringLiteral("Corvelle"), UiServices::Ok, UiServices::Error);
        }
        return false;
    }
};

}  // namespace

int main(int argc, char **argv)
{
    // A second start ends here, before the settings file is read or anything is shown.
    SingleInstance instance;
    if (!instance.tryAcquire(QStringLiteral("Corvelle.0")))
        return 0;

    GuardedApplication app(argc, argv);
    InstallQtUi();
    QApplication::setApplicationName(QStringLiteral("Corvelle"));
    InitFormatSettingsFromLocale();

    try {
        QStringList arguments = QApplication::arguments();
        if (!arguments.isEmpty())
            arguments.removeFirst();
        TMainF window(arguments);
        SetUiParent(&window);
        window.show();
        app.exec();
        SetUiParent(nullptr);
    } catch (const std::exception &e) {
        qCritical() << "Corvelle:" << e.what();
        QMessageBox::critical(nullptr, QStringLiteral("Corvelle"), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        qCritical() << "Corvelle: unknown exception at start-up";
        QMessageBox::critical(nullptr, QStringLiteral("Corvelle"), QString());
    }
    return 0;
}
