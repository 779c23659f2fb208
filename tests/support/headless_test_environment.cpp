#include "headless_test_environment.h"
#include "qt_print.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

#include "tests/support/names.h"

namespace test_support {

void PrepareHeadlessTestEnvironment()
{
    // Set here, not only by ctest: test discovery runs the programs at build time.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QByteArray dir = QDir::tempPath().toUtf8() + "/quellmark-runtime";
        QDir().mkpath(QString::fromUtf8(dir));
        QFile::setPermissions(QString::fromUtf8(dir), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", dir);
    }
    // The serial lines' lock files go to a folder of the tests, shared by every test
    // program as the system's folder is by every program, and never to /run/lock.
    if (qEnvironmentVariableIsEmpty("QUELLMARK_LOCK_DIR")) {
        const QString dir = QDir::tempPath() + QStringLiteral("/quellmark-locks");
        QDir().mkpath(dir);
        qputenv("QUELLMARK_LOCK_DIR", dir.toUtf8());
    }
}

} // namespace test_support
