// Corvelle, the data viewer: one running copy per user, one main window.
#include "common/command_line.h"
#include "common/format_settings.h"
#include "common/single_instance.h"
#include "common/widgets/bring_to_front.h"
#include "common/widgets/qt_ui_services.h"
#include "viewer/main_window.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>
#include <QtDebug>
#include <cstdio>
#include <exception>

using namespace viewer;

namespace {

const QString kExitAfterOpen = QStringLiteral("--exit-after-open");

const CommandLineSpec kCommandLine{
    QStringLiteral("Corvelle"),
    QStringLiteral(
        "Usage: Corvelle [OPTION]... [FILE]\n"
        "The data viewer: shows the nets, devices and variables of a record file (such as\n"
        "sumview.csv) as a tree, and the readings of a variable or a device as a table and a chart.\n"
        "Without FILE it opens the file of Records/File in Corvelle.ini, else sumview.csv of the\n"
        "data folder $XDG_DATA_HOME/Quellmark (default ~/.local/share/Quellmark).\n"
        "One copy runs per data folder; a second start brings its window to the front, hands it\n"
        "FILE to open, and ends.\n"
        "\n"
        "  --exit-after-open  open the file, then end: exit status 0 when its nets were read,\n"
        "                     1 when not (for scripts)\n"
        "  -h, --help         show this help and end\n"
        "  --version          show the version and end\n"
        "Qt's own options (-platform NAME, -style NAME, ...) are passed on to Qt.\n"),
    {kExitAfterOpen}, {}, 1, true};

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
    const CommandLine commandLine = ParseCommandLine(argc, argv, kCommandLine);
    if (const int code = AnswerCommandLine(commandLine, kCommandLine); code >= 0)
        return code;
    // The window loads the file silently; whoever started the program from a shell or a
    // desktop entry learns here why it stays empty.
    for (const QString &file : commandLine.files) {
        const QString problem = FileOpenProblem(file);
        if (!problem.isEmpty())
            std::fprintf(stderr, "Corvelle: %s\n", problem.toLocal8Bit().constData());
    }

    // A second start ends here, before the settings file is read or anything is shown: it
    // hands its file to the running copy, which opens it. It read no nets, so a script that
    // asks with --exit-after-open is told so.
    SingleInstance instance;
    if (!instance.tryAcquire(QStringLiteral("Corvelle.0"))) {
        const QString program = QStringLiteral("Corvelle");
        const QString lock = QStringLiteral("Corvelle.0");
        int code = 0;
        if (commandLine.files.isEmpty()) {
            code = SingleInstance::EndSecondStart(program, lock);
        } else if (const QString &file = commandLine.files.first(); FileOpenProblem(file).isEmpty()) {
            // Its own folder may not be the running copy's: the path goes whole.
            code = SingleInstance::EndSecondStart(program, lock, QFileInfo(file).absoluteFilePath());
        } else {
            // Why it cannot be opened was said above; the running copy only comes to the front.
            SingleInstance::EndSecondStart(program, lock);
            std::fprintf(stderr, "Corvelle: %s was not opened.\n", file.toLocal8Bit().constData());
            code = 1;
        }
        return commandLine.has(kExitAfterOpen) ? 1 : code;
    }

    GuardedApplication app(argc, argv);
    InstallQtUi();
    QApplication::setApplicationName(QStringLiteral("Corvelle"));
    InitFormatSettingsFromLocale();

    int code = 0;
    try {
        TMainF window(commandLine.files);
        SetUiParent(&window);
        BringToFrontOnRequest(instance, &window, [&window](const QString &file) { window.openHandedFile(file); });
        window.show();
        if (commandLine.has(kExitAfterOpen)) {
            // Showing the window queued the first load; this runs after it has started.
            QTimer::singleShot(0, &window, [&window]() {
                window.waitForPass();
                // A file without record lines says so where the script reads.
                const StructureResult &result = window.lastStructure();
                if (result.outcome == StructureResult::NoData || result.outcome == StructureResult::Damaged)
                    std::fprintf(stderr, "Corvelle: %s\n",
                                 QString(result.message).replace(QLatin1Char('\n'), QStringLiteral("  ")).toLocal8Bit().constData());
                QCoreApplication::exit(window.structure().NetCount() > 0 ? 0 : 1);
            });
        }
        code = app.exec();
        SetUiParent(nullptr);
    } catch (const std::exception &e) {
        qCritical() << "Corvelle:" << e.what();
        QMessageBox::critical(nullptr, QStringLiteral("Corvelle"), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        qCritical() << "Corvelle: unknown exception at start-up";
        QMessageBox::critical(nullptr, QStringLiteral("Corvelle"), QString());
    }
    return code;
}
