#include "common/ini_file.h"
#include "common/regular_file.h"
#include "common/text_codec.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <sys/stat.h>

namespace common {

namespace {

// The reader takes any control byte but CR, LF and TAB as the sign of a binary file and
// refuses the whole file, so a single ESC in a device name copied from a template or a
// record file would cost the user every setting at the next start. Every control
// character becomes a blank: CR and LF would add lines, TAB would split a field of the
// files these values are copied into. A lone surrogate has no UTF-8 form and would come
// back as something else.
QString blankControls(const QString &text)
{
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        if (c.category() == QChar::Other_Control) {
            out[i] = QLatin1Char(' ');
        } else if (c.isHighSurrogate() && i + 1 < out.size() && out.at(i + 1).isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            out[i] = QChar(QChar::ReplacementCharacter);
        }
    }
    return out;
}

// The forms of a section name, key and value that read back as they were written: the
// reader trims blanks around each and ends a section name at its first "]"; a key cannot
// hold "=" nor start like a comment or a section header.
QString cleanSectionName(const QString &name)
{
    QString out = blankControls(name);
    out.replace(QLatin1Char(']'), QLatin1Char(' '));
    return out.trimmed();
}

QString cleanKey(const QString &key)
{
    QString out = blankControls(key);
    out.replace(QLatin1Char('='), QLatin1Char(' '));
    return out.trimmed();
}

bool keyReadsBack(const QString &key)
{
    return !key.isEmpty() && !key.startsWith(QLatin1Char(';')) && !key.startsWith(QLatin1Char('#'))
           && !key.startsWith(QLatin1Char('['));
}

QString cleanValue(const QString &value)
{
    return blankControls(value).trimmed();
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


// Settings are text: a control byte other than TAB, CR and LF (a NUL above all) means the
// file is something else, and writing the defaults over it would destroy it.
bool HoldsBinaryBytes(const QByteArray &bytes)
{
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 && u != '\t' && u != '\r' && u != '\n')
            return true;
    }
    return false;
}

// Splits at CR LF, LF or a lone CR alike (files saved by old editors end lines in CR
// only, and read as a single line they would give an empty configuration); each line is
// decoded on its own.
QStringList SplitSettingsLines(const QByteArray &bytes)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = bytes.at(i);
        if (c != '\r' && c != '\n')
            continue;
        lines.append(DecodeText(bytes.mid(start, i - start)));
        if (c == '\r' && i + 1 < n && bytes.at(i + 1) == '\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(DecodeText(bytes.mid(start)));
    return lines;
}

}  // namespace

// Folds each character as QString::compare does without regard to case, so that keys equal
// under operator== hash alike; ASCII, which nearly every key is, without a table look-up.
size_t NoCaseHash(const QString &text, size_t seed) noexcept
{
    size_t h = seed ^ 0x9E3779B97F4A7C15ull;
    for (const QChar c : text) {
        char16_t u = c.unicode();
        if (u < 0x80) {
            if (u >= 'A' && u <= 'Z')
                u = char16_t(u + ('a' - 'A'));
        } else {
            u = c.toCaseFolded().unicode();
        }
        h = (h ^ u) * 0x100000001B3ull;
    }
    return h;
}

void IniFile::Section::add(const QString &key, const QString &value)
{
    entries.push_back(Entry{key, value});
    if (key.isEmpty())
        return;
    const NoCaseKey k{key};
    if (!index.contains(k))   // the first of two equal keys wins
        index.insert(k, static_cast<int>(entries.size()) - 1);
}

void IniFile::Section::reindex()
{
    index.clear();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].key.isEmpty())
            continue;
        const NoCaseKey k{entries[i].key};
        if (!index.contains(k))
            index.insert(k, static_cast<int>(i));
    }
}

const IniFile::Entry *IniFile::Section::find(const QString &key) const
{
    const auto it = index.constFind(NoCaseKey{key});
    return it == index.constEnd() ? nullptr : &entries[static_cast<size_t>(*it)];
}

IniFile::IniFile(const QString &fileName) : m_fileName(fileName)
{
    Reload();
}

bool IniFile::Reload()
{
    m_changes.clear();
    m_dirty = false;
    return rereadFile();
}

IniFile::DiskStamp IniFile::currentStamp() const
{
    DiskStamp stamp;
    struct stat info {};
    if (m_fileName.isEmpty() || ::stat(QFile::encodeName(m_fileName).constData(), &info) != 0)
        return stamp;
    stamp.exists = true;
    stamp.size = static_cast<qint64>(info.st_size);
    stamp.modifiedNs = static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    stamp.inode = static_cast<quint64>(info.st_ino);
    return stamp;
}

bool IniFile::ChangedOnDisk() const
{
    return !m_fileName.isEmpty() && !(currentStamp() == m_stamp);
}

bool IniFile::ReloadIfChangedOnDisk()
{
    if (!ChangedOnDisk())
        return false;
    // A file that is gone has nothing to take; what is held here is written anew.
    if (!currentStamp().exists)
        return false;
    rereadFile();
    m_dirty = false;
    for (const Change &change : m_changes)
        m_dirty = apply(change) || m_dirty;
    return true;
}

bool IniFile::markUnreadable(const QString &reason) const
{
    m_sections.clear();
    m_sectionIndex.clear();
    m_unreadable = true;
    m_unreadableReason = reason;
    return false;
}

bool IniFile::rereadFile() const
{
    m_sections.clear();
    m_sectionIndex.clear();
    m_unreadable = false;
    m_unreadableReason.clear();
    // Taken before reading: a change made while the file is read shows at the next check.
    m_stamp = currentStamp();
    if (m_fileName.isEmpty())
        return false;
    // Any file that is there but cannot be read is kept from being written over: its
    // contents are the user's, whatever stops us reading them. Only regular files: a device
    // such as /dev/zero would never end, and a named pipe would wait for a writer.
    RegularFile file;
    QByteArray bytes;
    if (!file.open(m_fileName, RegularFile::Read) || !file.readAll(bytes, MaxFileSize)) {
        if (file.failure() == RegularFile::Failure::CannotOpen && file.systemError() == ENOENT)
            return false;
        return markUnreadable(file.failureText());
    }
    file.close();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    if (HoldsBinaryBytes(bytes))
        return markUnreadable(QStringLiteral("binary bytes"));
    QString text;
    for (const QString &line : SplitSettingsLines(bytes))
        text += line + '\n';
    parse(text);
    bool settings = false;
    for (const Section &section : m_sections)
        settings = settings || !section.name.isNull() || !section.index.isEmpty();
    if (!settings && !text.trimmed().isEmpty()) {
        bool onlyComments = true;
        for (const Section &section : m_sections) {
            for (const Entry &entry : section.entries)
                onlyComments = onlyComments && (entry.value.startsWith(';') || entry.value.startsWith('#'));
        }
        if (!onlyComments)
            return markUnreadable(QStringLiteral("no section or key"));
    }
    return true;
}

void IniFile::SetText(const QString &text)
{
    m_changes.clear();
    m_dirty = true;
    parse(text);
}

void IniFile::parse(const QString &text) const
{
    m_sections.clear();
    m_sectionIndex.clear();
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
            if (!current)
                current = &addSection(name);
            continue;
        }
        if (!current)
            current = &addSection(QString());
        const int eq = line.indexOf('=');
        const QString key = eq < 0 ? QString() : line.left(eq).trimmed();
        if (trimmed.startsWith(';') || trimmed.startsWith('#') || key.isEmpty()) {
            // Comments and stray lines (an "=" without a key among them) are kept as they
            // stand, with an empty key, so a rewrite gives them back unchanged.
            current->add(QString(), trimmed);
            continue;
        }
        current->add(key, line.mid(eq + 1).trimmed());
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
    const auto it = m_sectionIndex.constFind(NoCaseKey{name});
    return it == m_sectionIndex.constEnd() ? nullptr : &m_sections[static_cast<size_t>(*it)];
}

IniFile::Section &IniFile::addSection(const QString &name) const
{
    m_sections.push_back(Section{name, {}, {}});
    // Keys before the first section header belong to a nameless section no look-up finds.
    if (!name.isNull()) {
        const NoCaseKey k{name};
        if (!m_sectionIndex.contains(k))
            m_sectionIndex.insert(k, static_cast<int>(m_sections.size()) - 1);
    }
    return m_sections.back();
}

void IniFile::reindexSections() const
{
    m_sectionIndex.clear();
    for (size_t i = 0; i < m_sections.size(); ++i) {
        if (m_sections[i].name.isNull())
            continue;
        const NoCaseKey k{m_sections[i].name};
        if (!m_sectionIndex.contains(k))
            m_sectionIndex.insert(k, static_cast<int>(i));
    }
}

const IniFile::Entry *IniFile::findEntry(const QString &section, const QString &key) const
{
    const Section *s = findSection(section);
    if (!s || key.isEmpty())
        return nullptr;
    return s->find(key);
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

void IniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    m_changes.push_back(Change{Change::Write, section, key, value});
    m_dirty = apply(m_changes.back()) || m_dirty;
}

bool IniFile::apply(const Change &change)
{
    if (change.kind == Change::Erase) {
        const Section *s = findSection(change.section);
        if (!s)
            return false;
        m_sections.erase(m_sections.begin() + (s - m_sections.data()));
        reindexSections();
        return true;
    }
    if (change.kind == Change::Delete) {
        Section *s = findSection(change.section);
        const Entry *e = s ? s->find(change.key) : nullptr;
        if (!e)
            return false;
        s->entries.erase(s->entries.begin() + (e - s->entries.data()));
        s->reindex();
        return true;
    }
    const QString name = cleanSectionName(change.section);
    const QString key = cleanKey(change.key);
    if (!keyReadsBack(key)) {
        // Our keys are fixed names and numbers; one that would read as a comment or a
        // section header is a programming error, and writing it would move every key
        // after it into another section.
        if (!key.isEmpty())
            qWarning("Settings key not written, it would not read back: %s", qPrintable(key));
        return false;
    }
    Section *s = findSection(name);
    if (!s)
        s = &addSection(name.isNull() ? QString(QLatin1String("")) : name);
    const QString clean = cleanValue(change.value);
    const auto it = s->index.constFind(NoCaseKey{key});
    if (it == s->index.constEnd()) {
        s->add(key, clean);
        return true;
    }
    QString &held = s->entries[static_cast<size_t>(*it)].value;
    if (held == clean)
        return false;
    held = clean;
    return true;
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
    m_changes.push_back(Change{Change::Erase, section, QString(), QString()});
    m_dirty = apply(m_changes.back()) || m_dirty;
}

void IniFile::DeleteKey(const QString &section, const QString &key)
{
    m_changes.push_back(Change{Change::Delete, section, key, QString()});
    m_dirty = apply(m_changes.back()) || m_dirty;
}

bool IniFile::UpdateFile()
{
    if (m_fileName.isEmpty())
        return false;
    // Someone edited the file since it was read here: their edits stay, ours go on top.
    ReloadIfChangedOnDisk();
    if (m_unreadable) {
        qWarning("Not writing over %s: it could not be read as settings (%s)", qPrintable(m_fileName),
                 qPrintable(m_unreadableReason));
        return false;
    }
    const DiskStamp onDisk = currentStamp();
    // Nothing changed since the file was read or written: it stays as the user keeps it,
    // byte for byte.
    if (!m_dirty && onDisk.exists && onDisk == m_stamp)
        return true;
    const QByteArray bytes = EncodeText(Text());
    const QFileInfo info(m_fileName);
    // Renaming over a folder, a device or a named pipe would replace it; writing into a
    // pipe waits for a reader that never comes.
    if (info.exists() && !info.isFile())
        return false;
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
    if (!file.commit())
        return false;
    m_stamp = currentStamp();
    m_changes.clear();
    m_dirty = false;
    return true;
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

} // namespace common
