#include "common/command_line.h"

#include "common/regular_file.h"
#include "common/version.h"

namespace common {

namespace {

// The options QGuiApplication and QApplication take out of the argument list themselves.
// They are let through so that "-platform offscreen" or "-style Fusion" keep working.
const char *const kQtValueOptions[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                       "qwindowgeometry", "qwindowicon", "qwindowtitle", "session",
                                       "display", "geometry", "style", "stylesheet", "qmljsdebugger"};
const char *const kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb"};

// Qt reads its options with one dash or two; "-style=Fusion" carries its value.
int qtOptionValueCount(const QString &argument)
{
    QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    const bool inlineValue = name.contains(u'=');
    name = name.section(u'=', 0, 0);
    for (const char *option : kQtValueOptions) {
        if (name == QLatin1String(option))
            return inlineValue ? 0 : 1;
    }
    for (const char *flag : kQtFlags) {
        if (name == QLatin1String(flag) && !inlineValue)
            return 0;
    }
    return -1;
}

CommandLine wrong(const QString &error)
{
    CommandLine line;
    line.action = CommandLine::Wrong;
    line.error = error;
    return line;
}

void write(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

}  // namespace

bool CommandLine::has(const QString &name) const
{
    for (const Option &option : options) {
        if (option.name == name)
            return true;
    }
    return false;
}

QString CommandLine::value(const QString &name) const
{
    const QStringList all = values(name);
    return all.isEmpty() ? QString() : all.last();
}

QStringList CommandLine::values(const QString &name) const
{
    QStringList result;
    for (const Option &option : options) {
        if (option.name == name)
            result << option.value;
    }
    return result;
}

CommandLine ParseCommandLine(const QStringList &arguments, const CommandLineSpec &spec)
{
    CommandLine line;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        const bool isOption = !optionsEnded && argument.size() > 1 && argument.startsWith(u'-');
        if (!isOption) {
            if (spec.maxFiles >= 0 && line.files.size() >= spec.maxFiles) {
                return wrong(spec.maxFiles == 0
                                 ? QStringLiteral("unexpected argument \"%1\"").arg(argument)
                                 : QStringLiteral("too many file arguments (\"%1\")").arg(argument));
            }
            line.files << argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        // --help and --version win over anything else on the line, as in most Linux tools.
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            line.action = CommandLine::ShowHelp;
            return line;
        }
        if (argument == QLatin1String("--version")) {
            line.action = CommandLine::ShowVersion;
            continue;
        }
        if (spec.flags.contains(argument)) {
            line.options.append({argument, QString()});
            continue;
        }
        // "--speed 2400" and "--speed=2400" both give the option its value.
        const QString name = argument.section(u'=', 0, 0);
        if (spec.valueOptions.contains(name)) {
            if (name.size() < argument.size()) {
                line.options.append({name, argument.mid(name.size() + 1)});
            } else if (i + 1 < arguments.size()) {
                line.options.append({name, arguments.at(++i)});
            } else {
                return wrong(QStringLiteral("option %1 needs a value").arg(name));
            }
            continue;
        }
        if (spec.qtOptions) {
            const int valueCount = qtOptionValueCount(argument);
            if (valueCount >= 0) {
                if (i + valueCount >= arguments.size())
                    return wrong(QStringLiteral("option %1 needs a value").arg(argument));
                i += valueCount;
                continue;
            }
        }
        return wrong(QStringLiteral("unknown option \"%1\"").arg(argument));
    }
    return line;
}

CommandLine ParseCommandLine(int argc, char **argv, const CommandLineSpec &spec)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return ParseCommandLine(arguments, spec);
}

int AnswerCommandLine(const CommandLine &line, const CommandLineSpec &spec, std::FILE *out, std::FILE *err)
{
    switch (line.action) {
    case CommandLine::ShowHelp:
        write(out, spec.usage);
        return 0;
    case CommandLine::ShowVersion:
        write(out, spec.program + u' ' + FileVersionText() + u'\n');
        return 0;
    case CommandLine::Wrong:
        write(err, spec.program + QStringLiteral(": ") + line.error + u'\n' + spec.usage);
        return 2;
    case CommandLine::Run:
        break;
    }
    return -1;
}

QString FileOpenProblem(const QString &fileName)
{
    // Opened without waiting: a named pipe with no writer would otherwise hold the program
    // here before any window shows. Only a regular file can be a record file.
    RegularFile file;
    if (file.open(fileName, RegularFile::Read))
        return QString();
    if (file.failure() == RegularFile::Failure::NotRegularFile)
        return QStringLiteral("cannot open %1: it is no regular file").arg(fileName);
    return QStringLiteral("cannot open %1: %2").arg(fileName, file.failureText());
}

} // namespace common
