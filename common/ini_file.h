// Settings files ("Tallymere.ini", "Corvelle.ini", "messages.ini", the definition file):
// an in-memory INI file that keeps the order of sections and keys and writes atomically.
#pragma once
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

namespace common {

// A hash of text that is equal for texts equal without regard to case (as QString::compare
// with Qt::CaseInsensitive sees them); the settings file's indexes use it.
size_t NoCaseHash(const QString &text, size_t seed) noexcept;

// In-memory settings file. Sections and keys match without regard to case; of two
// equal keys in one section the first wins. A missing key, or an integer or boolean
// value that is not a decimal integer, gives the caller's default. Booleans are
// written "1"/"0" and read as true when not zero. Whatever is written reads back: control
// characters (CR, LF and TAB among them) become blanks, so no value can add lines to the
// file or make it look binary, and blanks around a value are dropped as the reader drops
// them.
class IniFile {
public:
    // Far above any installation's settings (a station of 50 full nets stays below it);
    // a bigger file is something else and is not read into memory.
    static constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

    IniFile() = default;
    // Reads the file if it exists (UTF-8, or Windows-1250 for lines that are not UTF-8;
    // lines may end in CR LF, LF or CR alone).
    explicit IniFile(const QString &fileName);
    virtual ~IniFile() = default;

    const QString &FileName() const { return m_fileName; }
    // Replaces the contents with the file's (empty when it cannot be read).
    bool Reload();
    // True when the file on disk is not the one last read or written here (edited by
    // hand, restored, deleted).
    bool ChangedOnDisk() const;
    // When ChangedOnDisk: takes the file as it is now and applies again the changes made
    // here since the last read or write, so neither side's edits are lost. True when it
    // reloaded. UpdateFile does the same before it writes.
    bool ReloadIfChangedOnDisk();
    // The file exists but could not be read as settings (no read permission, not a
    // regular file, larger than MaxFileSize, binary bytes, or not one section or key
    // line): the contents are empty, so every read gives its default, and UpdateFile
    // refuses to write over the file until it has been mended on disk.
    bool Unreadable() const { return m_unreadable; }
    // Why, for logs (the system's text, or what made it no settings file).
    const QString &UnreadableReason() const { return m_unreadableReason; }
    // Parses INI text, replacing the contents (used by Reload and by tests).
    void SetText(const QString &text);
    QString Text() const;

    QString ReadString(const QString &section, const QString &key, const QString &def) const;
    int ReadInteger(const QString &section, const QString &key, int def) const;
    bool ReadBool(const QString &section, const QString &key, bool def) const;

    virtual void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);
    void WriteBool(const QString &section, const QString &key, bool value);

    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &key) const;
    QStringList ReadSections() const;
    QStringList ReadSection(const QString &section) const;  // the keys, in file order
    virtual void EraseSection(const QString &section);
    virtual void DeleteKey(const QString &section, const QString &key);

    // Writes the whole file atomically (temporary file, flush, rename), lines ending in
    // LF. On failure the old file stays whole and the result is false;
    // an Unreadable file, and anything but a regular file, is never written. Nothing
    // changed since the last read or write: the file is left alone and the result is true.
    bool UpdateFile();

protected:
    // Runs before every read; the direct file takes the disk's contents here.
    virtual void beforeRead() const {}
    bool rereadFile() const;

private:
    // A section name or key as the indexes hold it: equal and hashed without regard to
    // case, and looked up without making a case-folded copy of the text.
    struct NoCaseKey {
        QString text;
        bool operator==(const NoCaseKey &other) const
        {
            return text.compare(other.text, Qt::CaseInsensitive) == 0;
        }
        friend size_t qHash(const NoCaseKey &key, size_t seed) noexcept
        {
            return NoCaseHash(key.text, seed);
        }
    };
    struct Entry { QString key; QString value; };
    // Keys are found through `index` (case-folded key to the position of its first entry),
    // sections through m_sectionIndex, so a look-up costs no scan: a run of a large
    // installation reads tens of thousands of keys between bus transactions.
    struct Section {
        QString name;
        std::vector<Entry> entries;
        QHash<NoCaseKey, int> index;
        void add(const QString &key, const QString &value);
        void reindex();
        const Entry *find(const QString &key) const;
    };
    // What identifies the file's state on disk; compared to notice edits by others.
    struct DiskStamp {
        bool exists = false;
        qint64 size = -1;
        qint64 modifiedNs = 0;
        quint64 inode = 0;
        bool operator==(const DiskStamp &) const = default;
    };
    DiskStamp currentStamp() const;

    Section *findSection(const QString &name) const;
    const Entry *findEntry(const QString &section, const QString &key) const;
    Section &addSection(const QString &name) const;
    void reindexSections() const;

    void parse(const QString &text) const;
    bool markUnreadable(const QString &reason) const;

    // The changes made since the file was last read or written, in order.
    struct Change {
        enum Kind { Write, Erase, Delete } kind;
        QString section, key, value;
    };
    // True when the contents changed.
    bool apply(const Change &change);
    std::vector<Change> m_changes;
    // The contents differ from what was last read or written.
    bool m_dirty = false;

    QString m_fileName;
    // Mutable so that the direct file can take the disk's contents in its const reads.
    mutable std::vector<Section> m_sections;
    mutable QHash<NoCaseKey, int> m_sectionIndex;
    mutable DiskStamp m_stamp;
    mutable bool m_unreadable = false;
    mutable QString m_unreadableReason;
};

// The direct settings file: every read takes the file as it is on disk and every change
// is written at once. It lives beside an in-memory object on the same file (the station's
// set-address tool keeps one for the whole run), so it must never write back a stale copy
// over the changes that object has saved since.
class DirectIniFile : public IniFile {
public:
    explicit DirectIniFile(const QString &fileName) : IniFile(fileName) {}
    void WriteString(const QString &section, const QString &key, const QString &value) override;
    void EraseSection(const QString &section) override;
    void DeleteKey(const QString &section, const QString &key) override;

protected:
    void beforeRead() const override { rereadFile(); }

private:
    void writeThrough();
};

using TMemIniFile = IniFile;
using TIniFile = DirectIniFile;

} // namespace common
