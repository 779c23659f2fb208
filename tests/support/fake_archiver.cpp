/*
 * Builds a POSIX shell script that logs its argument vector to a file and runs caller-supplied
 * shell snippets for the pack, extract and list commands, then reads that log back.
 * WriteFakeArchiver must run before the code under test invokes the script. FakeArchiverArguments
 * sees only the latest run, because each run truncates the log first.
 */
#include "fake_archiver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "tests/support/names.h"

namespace test_support {

// The case arms read fixed positional arguments, so they depend on the exact argument order: for
// e, $4 is -oFOLDER with its -o stripped and $6 is the archive.
void WriteFakeArchiver(const QString &scriptPath, const QString &logPath, const FakeArchiver &fake)
{
    // Creates the script's folder first so that the open below can succeed in a fresh temporary
    // directory.
    QDir().mkpath(QFileInfo(scriptPath).path());
    // The arguments: a -tzip -- ARCHIVE SOURCE; e -y -tzip -oFOLDER -- ARCHIVE [NAMES];
    // l -slt -tzip -- ARCHIVE. A named pipe is listed with size 0: reading it would wait.
    const QByteArray script =
        "#!/bin/sh\n"
        "log='" + logPath.toUtf8() + "'\n"
        ": > \"$log\"\n"
        "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$log\"; done\n"
        "case \"$1\" in\n"
        "a) archive=\"$4\"; source=\"$5\"\n" + fake.pack + "\n;;\n"
        "e) out=\"${4#-o}\"; archive=\"$6\"\n" + fake.unpack + "\n;;\n"
        "l) out=$(mktemp -d); archive=\"$5\"\n" + fake.unpack + "\n"
        "   printf -- '----------\\n'\n"
        "   for f in \"$out\"/* \"$out\"/.[!.]*; do [ -e \"$f\" ] || [ -L \"$f\" ] || continue\n"
        "     d=-; n=0; t=-rw-r--r--\n"
        "     if [ -L \"$f\" ]; then t=lrwxrwxrwx; n=$(wc -c < \"$f\")\n"
        "     elif [ -d \"$f\" ]; then d=+; t=drwxr-xr-x\n"
        "     elif [ -p \"$f\" ]; then t=prw-r--r--\n"
        "     else n=$(wc -c < \"$f\"); fi\n"
        "     printf 'Path = %s\\nFolder = %s\\nSize = %s\\nAttributes =  %s\\n\\n' \"${f##*/}\" $d $n $t\n"
        "   done; rm -rf \"$out\" ;;\n"
        "esac\n"
        "exit " + QByteArray::number(fake.exitCode) + "\n";
    QFile file(scriptPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(script);
    file.close();
    // Sets owner read, write and execute only; without the execute bit the program under test
    // could not run the script directly.
    QFile::setPermissions(scriptPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QStringList FakeArchiverArguments(const QString &logPath)
{
    QFile file(logPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // Every logged argument ends with a newline, so split leaves one trailing empty entry:
    // arguments a and x log "a\nx\n", which splits to [a, x, ""] and becomes [a, x].
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace test_support
