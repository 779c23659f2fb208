#include "common/ini_file.h"
#include "common/text_codec.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Values never carry line breaks (they would add lines) nor TABs (they would split a
// field of the files these values are copied into).
QString oneLine(const QString &text)
{
    QString out = text;
    out.replace('\r', ' ');
    out.replace('\n', ' ');
    out.replace('\t', ' ');
    return out;
}

// A decimal integer with an optional sign and surrounding blanks, nothing else.
bool parseDecimal(const QString &text, int &value)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    int i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
    if (i == t.size())
        return false;
    for (int k = i; k < t.size(); ++k) {
        if (t[k] < '0' || t[k] > '9')
            return false;
    }
    bool ok = false;
    const int v = t.toInt(&ok, 10);
    if (!ok)
        return false;
    value = v;
    return true;
}

}  // namespace

IniFile::IniFile(const QString &fileName) : m_fileName(fileName)
{
    Reload();
}

bool IniFile::Reload()
{
    return rereadFile();
}

bool IniFile::rereadFile() const
{
    m_sections.clear();
    if (m_fileName.isEmpty())
        return false;
    // Only regular files: a device such as /dev/zero would never end.
    if (!QFileInfo(m_fileName).isFile())
        return false;
    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QString text;
    for (const QString &line : SplitLines(bytes))
        text += line + '\n';
    parse(text);
    return true;
}

void IniFile::SetText(const QString &text)
{
    parse(text);
}

void IniFile::parse(const QString &text) const
{
    m_sections.clear();
    Section *current = nullptr;
    const QStringList lines = text.split('\n');
    for (QString line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        if (trimmed.startsWith('[')) {
            const int close = trimmed.indexOf(']');
            const QString name = (close > 0 ? trimmed.mid(1, close - 1) : trimmed.mid(1)).trimmed();
            current = findSection(name);
            if (!current) {
                m_sections.push_back(Section{name, {}});
                current = &m_sections.back();
            }
            continue;
        }
        if (!current) {
            m_sections.push_back(Section{QString(), {}});
            current = &m_sections.back();
        }
        const int eq = line.indexOf('=');
        const QString key = eq < 0 ? QString() : line.left(eq).trimmed();
        if (trimmed.startsWith(';') || trimmed.startsWith('#') || key.isEmpty()) {
            // Comments and stray lines (an "=" without a key among them) are kept as they
            // stand, with an empty key, so a rewrite gives them back unchanged.
            current->entries.push_back(Entry{QString(), trimmed});
            continue;
        }
        current->entries.push_back(Entry{key, line.mid(eq + 1).trimmed()});
    }
}

QString IniFile::Text() const
{
    QString out;
    bool first = true;
    for (const Section &s : m_sections) {
        if (!s.name.isNull() || !s.entries.empty()) {
            if (!first)
                out += '\n';
            first = false;
        }
        if (!s.name.isNull())
            out += '[' + s.name + "]\n";
        for (const Entry &e : s.entries) {
            if (e.key.isEmpty())
                out += e.value + '\n';
            else
                out += e.key + '=' + e.value + '\n';
        }
    }
    return out;
}

IniFile::Section *IniFile::findSection(const QString &name) const
{
    for (Section &s : m_sections) {
        if (!s.name.isNull() && s.name.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    }
    return nullptr;
}

const IniFile::Entry *IniFile::findEntry(const QString &section, const QString &key) const
{
    const Section *s = findSection(section);
    if (!s || key.isEmpty())
        return nullptr;
    for (const Entry &e : s->entries) {
        if (!e.key.isEmpty() && e.key.compare(key, Qt::CaseInsensitive) == 0)
            return &e;  // the first of two equal keys wins
    }
    return nullptr;
}

QString IniFile::ReadString(const QString &section, const QString &key, const QString &def) const
{
    beforeRead();
    const Entry *e = findEntry(section, key);
    return e ? e->value : def;
}

int IniFile::ReadInteger(const QString &section, const QString &key, int def) const
{
    beforeRead();
    const Entry *e = findEntry(section, key);
    int value = def;
    if (e && parseDecimal(e->value, value))
        return value;
    return def;
}

bool IniFile::ReadBool(const QString &section, const QString &key, bool def) const
{
    beforeRead();
    const Entry *e = findEntry(section, key);
    int value = 0;
    if (e && parseDecimal(e->value, value))
        return value != 0;
    return def;
}

void IniFile::WriteString(const QString &section, const QString &keyIn, const QString &value)
{
    const QString name = oneLine(section).trimmed();
    const QString key = oneLine(keyIn).replace('=', ' ').trimmed();
    if (key.isEmpty())
        return;
    Section *s = findSection(name);
    if (!s) {
        m_sections.push_back(Section{name.isNull() ? QString("") : name, {}});
        s = &m_sections.back();
    }
    const QString clean = oneLine(value);
    for (Entry &e : s->entries) {
        if (!e.key.isEmpty() && e.key.compare(key, Qt::CaseInsensitive) == 0) {
            e.value = clean;
            return;
        }
    }
    s->entries.push_back(Entry{key, clean});
}

void IniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    WriteInteger(section, key, value ? 1 : 0);
}

bool IniFile::SectionExists(const QString &section) const
{
    beforeRead();
    return findSection(section) != nullptr;
}

bool IniFile::ValueExists(const QString &section, const QString &key) const
{
    beforeRead();
    return findEntry(section, key) != nullptr;
}

QStringList IniFile::ReadSections() const
{
    beforeRead();
    QStringList names;
    for (const Section &s : m_sections) {
        if (!s.name.isNull())
            names << s.name;
    }
    return names;
}

QStringList IniFile::ReadSection(const QString &section) const
{
    beforeRead();
    QStringList keys;
    const Section *s = findSection(section);
    if (!s)
        return keys;
    for (const Entry &e : s->entries) {
        if (!e.key.isEmpty())
            keys << e.key;
    }
    return keys;
}

void IniFile::EraseSection(const QString &section)
{
    for (auto it = m_sections.begin(); it != m_sections.end(); ++it) {
        if (!it->name.isNull() && it->name.compare(section, Qt::CaseInsensitive) == 0) {
            m_sections.erase(it);
            return;
        }
    }
}

void IniFile::DeleteKey(const QString &section, const QString &key)
{
    Section *s = findSection(section);
    if (!s)
        return;
    for (auto it = s->entries.begin(); it != s->entries.end(); ++it) {
        if (!it->key.isEmpty() && it->key.compare(key, Qt::CaseInsensitive) == 0) {
            s->entries.erase(it);
            return;
        }
    }
}

bool IniFile::UpdateFile()
{
    if (m_fileName.isEmpty())
        return false;
    const QByteArray bytes = EncodeText(Text());
    const QFileInfo info(m_fileName);
    if (info.exists() && !info.isFile()) {
        // A folder cannot take the file; a device (a test's /dev/full, a named pipe) is
        // written in place, since renaming over it would replace the device node.
        if (info.isDir())
            return false;
        QFile device(m_fileName);
        if (!device.open(QIODevice::WriteOnly))
            return false;
        const bool ok = device.write(bytes) == bytes.size() && device.flush();
        device.close();
        return ok && device.error() == QFileDevice::NoError;
    }
    QSaveFile file(info.exists() ? info.canonicalFilePath() : m_fileName);
    file.setDirectWriteFallback(false);
    // Unbuffered, so a short write on a full disk shows in write()'s count: a buffered
    // QSaveFile commits the part that fitted and reports success.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void DirectIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    Reload();
    IniFile::WriteString(section, key, value);
    writeThrough();
}

void DirectIniFile::EraseSection(const QString &section)
{
    Reload();
    IniFile::EraseSection(section);
    writeThrough();
}

void DirectIniFile::DeleteKey(const QString &section, const QString &key)
{
    Reload();
    IniFile::DeleteKey(section, key);
    writeThrough();
}

void DirectIniFile::writeThrough()
{
    if (!UpdateFile())
        qWarning("Cannot write the settings file %s", qPrintable(FileName()));
}
