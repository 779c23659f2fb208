// The programs' command line: --help, --version, their own options and file arguments, read
// before any window or QApplication exists, so that a script can ask without a display.
#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdio>

namespace common {

struct CommandLineSpec {
    QString program;            // name in messages and in the --version line
    QString usage;              // English usage text, ending with a newline
    QStringList flags;          // options without a value, e.g. "--quiet"
    QStringList valueOptions;   // options followed by a value, e.g. "--speed"
    int maxFiles = 0;           // file arguments allowed; -1: any number
    bool qtOptions = false;     // let Qt's own options (-platform NAME, -style NAME, ...) through
};

struct CommandLine {
    enum Action { Run, ShowHelp, ShowVersion, Wrong };
    struct Option {
        QString name;
        QString value;
    };
    Action action = Run;
    QList<Option> options;      // in the order given
    QStringList files;
    QString error;              // why the line is wrong (Action Wrong)

    bool has(const QString &name) const;
    QString value(const QString &name) const;          // the last value given
    QStringList values(const QString &name) const;     // every value, in order
};

// Reads the arguments after the program name. "--" ends the options.
CommandLine ParseCommandLine(const QStringList &arguments, const CommandLineSpec &spec);
CommandLine ParseCommandLine(int argc, char **argv, const CommandLineSpec &spec);

// Answers --help (usage on `out`), --version ("<program> <version>" on `out`) and a wrong
// line (the reason and the usage on `err`). Returns the exit code (0, 0 or 2), or -1 when
// the program is to run.
int AnswerCommandLine(const CommandLine &line, const CommandLineSpec &spec, std::FILE *out = stdout,
                      std::FILE *err = stderr);

// Empty when the file can be opened for reading, else "cannot open FILE: <system reason>".
QString FileOpenProblem(const QString &fileName);

} // namespace common
