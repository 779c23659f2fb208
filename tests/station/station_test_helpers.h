// Small helpers of the station's tests: whole files in and out, readable labels for
// table-driven cases, and a full disk made on purpose.
#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>
#include <string>

#include "support/full_disk.h"

using namespace test_support;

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

inline bool AppendFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(bytes) == bytes.size();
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
