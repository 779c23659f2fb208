// Small helpers of the station's tests: whole files in and out, readable labels for
// table-driven cases, and a full disk made on purpose.
#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>
#include <csignal>
#include <string>
#include <sys/resource.h>

// The file's bytes, or "<missing>" when it cannot be read.
inline QByteArray ReadFileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline bool WriteFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A case's text as a label for test names: letters, digits and ".:-" stay, a TAB becomes
// "~", everything else "_", so the label is safe in ctest names.
inline std::string CaseLabel(const QString &text)
{
    std::string out = text.isEmpty() ? std::string("(empty)") : std::string();
    for (QChar c : text) {
        if (c.isLetterOrNumber() && c.unicode() < 128)
            out += static_cast<char>(c.unicode());
        else if (c == '.' || c == ':' || c == '-')
            out += static_cast<char>(c.unicode());
        else
            out += c == '\t' ? '~' : '_';
    }
    return out;
}

// Makes writes beyond `bytes` in any file fail, as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};
