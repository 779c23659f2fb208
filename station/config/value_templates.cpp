#include "station/config/value_templates.h"

#include "common/ini_file.h"
#include "common/lang.h"
#include "common/text_codec.h"
#include "station/address_lists.h"
#include "station/config/value_table.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cctype>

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

// One token: up to the next TAB or LF (consumed), one CR before the LF dropped.
QString readToken(const QByteArray &bytes, qsizetype &pos)
{
    const qsizetype n = bytes.size();
    if (pos >= n)
        return QString();
    qsizetype end = pos;
    while (end < n && bytes[end] != '\t' && bytes[end] != '\n')
        ++end;
    QByteArray token = bytes.mid(pos, end - pos);
    if ((end == n || bytes[end] == '\n') && token.endsWith('\r'))
        token.chop(1);
    pos = end < n ? end + 1 : n;
    return DecodeText(token);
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
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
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
    qsizetype pos = header.size();
    long long count = 0;
    if (!readCInteger(bytes, pos, count)) {
        setError(error, Translate("The file is not a template of values"));
        return false;
    }
    if (count < 0 || count > ValueRecordTable::MaxValues) {
        setError(error, TranslateFormat("Wrong number of values in the template: %i",
                                        static_cast<int>(std::clamp<long long>(count, -1000000, 1000000))));
        return false;
    }
    while (pos < bytes.size() && isBlank(bytes[pos]))
        ++pos;
    std::vector<TMBusValue> read(static_cast<size_t>(count));
    for (TMBusValue &v : read) {
        readToken(bytes, pos);   // the number
        v.Enabled = readToken(bytes, pos) == QLatin1String("1");
        v.Name = readToken(bytes, pos);
        v.ValueText = readToken(bytes, pos);
        v.Unit = readToken(bytes, pos);
        v.Multiplier = readToken(bytes, pos);
        v.Function = readToken(bytes, pos);
        v.VIF = readToken(bytes, pos);
        v.DIF = readToken(bytes, pos);
        v.Storage = readToken(bytes, pos);
        v.Tariff = readToken(bytes, pos);
        v.Module = readToken(bytes, pos);
    }
    values = std::move(read);
    return true;
}

bool LoadValueTemplate(const QString &path, std::vector<TMBusValue> &values, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, Translate("Cannot open the template") + QStringLiteral(": ") + path);
        return false;
    }
    return ParseValueTemplate(file.readAll(), values, error);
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
