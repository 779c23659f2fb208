#include "station/config/value_templates.h"

#include "common/ini_file.h"
#include "common/lang.h"
#include "common/regular_file.h"
#include "common/text_codec.h"
#include "station/address_lists.h"
#include "station/config/value_table.h"

#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cctype>
#include <climits>

#include "station/config/names.h"

namespace station_config {

namespace {

QByteArray field(const QString &text)
{
    return EncodeText(BlankControls(text));
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The count after the header as C's "%i" reads it. False when no digits follow.
bool readCInteger(const QByteArray &bytes, qsizetype &pos, long long &value)
{
    const qsizetype n = bytes.size();
    while (pos < n && isBlank(bytes[pos]))
        ++pos;
    bool negative = false;
    if (pos < n && (bytes[pos] == '+' || bytes[pos] == '-')) {
        negative = bytes[pos] == '-';
        ++pos;
    }
    int base = 10;
    if (pos < n && bytes[pos] == '0') {
        base = 8;
        if (pos + 2 < n && (bytes[pos + 1] == 'x' || bytes[pos + 1] == 'X')
            && std::isxdigit(static_cast<unsigned char>(bytes[pos + 2]))) {
            base = 16;
            pos += 2;
        }
    }
    long long v = 0;
    qsizetype digits = 0;
    while (pos < n) {
        const unsigned char c = static_cast<unsigned char>(bytes[pos]);
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && std::isxdigit(c))
            d = std::tolower(c) - 'a' + 10;
        if (d < 0 || d >= base)
            break;
        // Any count this large is refused anyway; stop before it can overflow.
        if (v < 1000000000LL)
            v = v * base + d;
        ++digits;
        ++pos;
    }
    if (digits == 0)
        return false;
    value = negative ? -v : v;
    return true;
}

// The fields of one line, each decoded on its own as the writer encoded it.
QStringList fieldsOf(const QByteArray &line)
{
    QStringList fields;
    for (const QByteArray &part : line.split('\t'))
        fields << DecodeText(part);
    return fields;
}

bool blankLine(const QByteArray &line)
{
    return std::all_of(line.begin(), line.end(), isBlank);
}

QString lineError(qsizetype line, const QString &text)
{
    return TranslateFormat("Line %i", static_cast<int>(std::min<qsizetype>(line, INT_MAX))) + QStringLiteral(": ")
           + text;
}

}  // namespace

QByteArray FormatValueTemplate(const std::vector<TMBusValue> &values)
{
    QByteArray out = QByteArray(ValueTemplateHeader) + QByteArray::number(static_cast<qulonglong>(values.size()))
                     + "\r\n";
    for (size_t i = 0; i < values.size(); ++i) {
        const TMBusValue &v = values[i];
        out += QString::asprintf("%02i", static_cast<int>(i + 1)).toLatin1();
        out += '\t';
        out += v.Enabled ? "1" : "0";
        for (const QString *text : {&v.Name, static_cast<const QString *>(nullptr), &v.Unit, &v.Multiplier,
                                    &v.Function, &v.VIF, &v.DIF, &v.Storage, &v.Tariff}) {
            out += '\t';
            if (text)
                out += field(*text);
        }
        out += "\r\n";
        out += field(v.Module);
        out += "\r\n";
    }
    return out;
}

bool SaveValueTemplate(const QString &path, const std::vector<TMBusValue> &values, QString *error)
{
    // Saving renames a new file over the name: a device or a named pipe would be replaced.
    const QFileInfo existing(path);
    if (existing.exists() && !existing.isFile()) {
        setError(error, NotRegularFileText(path));
        return false;
    }
    QSaveFile file(path);
    // Unbuffered: a short write on a full disk must show here, not be committed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        setError(error, file.errorString());
        return false;
    }
    const QByteArray bytes = FormatValueTemplate(values);
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        setError(error, file.errorString());
        file.cancelWriting();
        return false;
    }
    return true;
}

bool ParseValueTemplate(const QByteArray &bytes, std::vector<TMBusValue> &values, QString *error)
{
    const QByteArray header(ValueTemplateHeader);
    if (!bytes.startsWith(header)) {
        setError(error, Translate("The file is not a template of values"));
        return false;
    }
    // Lines end in CR LF (LF alone is taken too). Any other CR means a file whose fields
    // can no longer be told apart: read as one line, it would give blanks and shifted fields.
    QList<QByteArray> lines = bytes.split('\n');
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray &line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.contains('\r')) {
            setError(error, lineError(i + 1, Translate("The lines of the template end in CR only")));
            return false;
        }
    }

    // The count stands on the first line, after the header, and nothing else does.
    const QByteArray &first = lines.first();
    qsizetype pos = header.size();
    long long count = 0;
    if (!readCInteger(first, pos, count)) {
        setError(error, lineError(1, Translate("The number of values is missing")));
        return false;
    }
    if (count < 0 || count > ValueRecordTable::MaxValues) {
        setError(error, TranslateFormat("Wrong number of values in the template: %i",
                                        static_cast<int>(std::clamp<long long>(count, -1000000, 1000000))));
        return false;
    }
    if (!blankLine(first.mid(pos))) {
        setError(error, lineError(1, Translate("The number of values is not followed by the end of the line")));
        return false;
    }

    // Every variable is a line of eleven fields and a line with the module; a template
    // that holds more or fewer variables than it says, or a line of another shape, is
    // refused before anything is taken from it.
    qsizetype next = 1;
    std::vector<TMBusValue> read(static_cast<size_t>(count));
    for (size_t i = 0; i < read.size(); ++i) {
        TMBusValue &v = read[i];
        if (next >= lines.size()) {
            setError(error, lineError(next + 1, TranslateFormat("The template ends before variable %i", int(i + 1))));
            return false;
        }
        const QStringList fields = fieldsOf(lines[next]);
        if (fields.size() != 11) {
            setError(error, lineError(next + 1, TranslateFormat("Number of fields: %i instead of 11",
                                                                static_cast<int>(fields.size()))));
            return false;
        }
        if (next + 1 >= lines.size()) {
            setError(error, lineError(next + 2, TranslateFormat("The template ends before the module of variable %i",
                                                                int(i + 1))));
            return false;
        }
        const QStringList module = fieldsOf(lines[next + 1]);
        if (module.size() != 1) {
            setError(error, lineError(next + 2, Translate("The line of the module holds more than one field")));
            return false;
        }
        // A multiplier the variables editor would refuse is refused here too: the readout
        // would multiply every reading of the variable by it.
        if (!ValueRecordTable::MultiplierValid(fields[5])) {
            setError(error, lineError(next + 1, TranslateFormat("Wrong multiplier: %s", fields[5])));
            return false;
        }
        v.Enabled = fields[1] == QLatin1String("1");
        v.Name = fields[2];
        v.ValueText = fields[3];
        v.Unit = fields[4];
        v.Multiplier = fields[5];
        v.Function = fields[6];
        v.VIF = fields[7];
        v.DIF = fields[8];
        v.Storage = fields[9];
        v.Tariff = fields[10];
        v.Module = module[0];
        next += 2;
    }
    for (; next < lines.size(); ++next) {
        if (!blankLine(lines[next])) {
            setError(error, lineError(next + 1, TranslateFormat("More values than the %i the template announces",
                                                                static_cast<int>(count))));
            return false;
        }
    }
    values = std::move(read);
    return true;
}

bool LoadValueTemplate(const QString &path, std::vector<TMBusValue> &values, QString *error)
{
    // A template of 999 values is some 100 KB; a named pipe or /dev/zero never ends.
    constexpr qint64 kMaxTemplateBytes = 16 * 1024 * 1024;
    QByteArray bytes;
    switch (ReadRegularFile(path, kMaxTemplateBytes, bytes)) {
    case RegularFile::Failure::None:
        return ParseValueTemplate(bytes, values, error);
    case RegularFile::Failure::NotRegularFile:
        setError(error, NotRegularFileText(path));
        return false;
    default:
        setError(error, Translate("Cannot open the template") + QStringLiteral(": ") + path);
        return false;
    }
}

bool ApplyTemplateToDevices(IniFile &ini, int net, const QString &addressList,
                            const std::vector<TMBusValue> &values, QString *error, std::vector<int> *addresses)
{
    std::vector<int> parsed;
    if (!ParseEditorDeviceList(addressList, parsed)) {
        setError(error, Translate("Wrong address format"));
        return false;
    }
    ValueRecordTable table;
    table.NetNumber = net;
    table.Values = values;
    for (TMBusValue &v : table.Values)
        v.ValueText.clear();
    table.ConfiguredFlag = true;
    for (int address : parsed) {
        table.DeviceAddress = address;
        table.WriteValues(ini);
    }
    if (addresses)
        *addresses = parsed;
    if (!ini.UpdateFile()) {
        setError(error, Translate("Cannot save the configuration"));
        return false;
    }
    return true;
}

} // namespace station_config
