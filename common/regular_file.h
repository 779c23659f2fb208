// The one way the programs open the files they read and write themselves (settings,
// record files, logs, the pending rows, templates): without waiting, only regular files,
// and reading at most a limit. Each caller words its own messages from failure().
#pragma once
#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace common {

// An open regular file (a POSIX descriptor), closed with the object.
//
// A named pipe or a device standing where a file is expected would hold the single-threaded
// programs inside open() (a pipe waits for its other end) or read() (/dev/zero never ends),
// so open() never waits and refuses anything that is not a regular file. For writing, a
// name that is there and is no regular file is refused before it is opened at all (opening
// a device for writing can have effects of its own); a folder is left to the system, which
// refuses to write it (CannotOpen, EISDIR).
class RegularFile {
public:
    enum Mode {
        Read,     // read only
        Write,    // created (0666 less the umask) or emptied
        Append,   // created or appended to
    };
    enum class Failure {
        None,
        CannotOpen,      // the system refused; systemError() tells why
        NotRegularFile,  // a folder, a named pipe, a device or a socket
        TooLarge,        // readAll found more than the limit
        CannotRead,      // a read failed; systemError() tells why
    };

    RegularFile() = default;
    // Takes over a descriptor opened elsewhere (a temporary file from mkostemp).
    RegularFile(int fd, const QString &path) : m_fd(fd), m_path(path) {}
    ~RegularFile();
    RegularFile(RegularFile &&other) noexcept;
    RegularFile &operator=(RegularFile &&other) noexcept;
    RegularFile(const RegularFile &) = delete;
    RegularFile &operator=(const RegularFile &) = delete;

    // One try. False with failure() set; an open file is closed first.
    bool open(const QString &path, Mode mode);
    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    const QString &path() const { return m_path; }
    // Hands the descriptor over; the caller closes it.
    int release();

    Failure failure() const { return m_failure; }
    // errno of a CannotOpen or CannotRead failure, else 0.
    int systemError() const { return m_systemError; }
    // The reason in plain English, for logs and the settings file's notice: the system's
    // text, "not a regular file" or "larger than N bytes". Messages the user sees are each
    // caller's own.
    QString failureText() const;

    // The size when the file was opened, and now (-1 when unknown).
    qint64 sizeAtOpen() const { return m_sizeAtOpen; }
    qint64 size() const;

    // Writes every byte; false on a short write (disk full, file size limit, I/O error).
    bool writeAll(const char *data, qint64 size);
    bool writeAll(const QByteArray &bytes) { return writeAll(bytes.constData(), bytes.size()); }
    // Up to size bytes at the current position; 0 at the end, -1 on an error.
    qint64 read(char *data, qint64 size);
    // Up to size bytes at offset, the position unchanged; -1 on an error.
    qint64 readAt(char *data, qint64 size, qint64 offset);
    // From the current position to the end, at most maxBytes. False with TooLarge when the
    // file holds more (bytes is then empty; no more than one byte past the limit is read),
    // or with CannotRead.
    bool readAll(QByteArray &bytes, qint64 maxBytes);
    bool seek(qint64 offset);
    bool truncate(qint64 length);
    // Closes now; false when the system reports an error on closing.
    bool close();

private:
    bool fail(Failure failure, int systemError = 0);

    int m_fd = -1;
    QString m_path;
    qint64 m_sizeAtOpen = -1;
    Failure m_failure = Failure::None;
    int m_systemError = 0;
    qint64 m_readLimit = 0;   // the limit a TooLarge failure went past
};

// Reads a whole file of at most maxBytes. Failure::None on success.
RegularFile::Failure ReadRegularFile(const QString &path, qint64 maxBytes, QByteArray &bytes);

} // namespace common
