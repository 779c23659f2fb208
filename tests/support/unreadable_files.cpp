#include "unreadable_files.h"

#include <QFile>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "tests/support/names.h"

namespace test_support {

namespace {

constexpr unsigned kBypassMask = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

bool getCaps(__user_cap_data_struct (&data)[2])
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data) == 0;
}

bool setCaps(__user_cap_data_struct (&data)[2])
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

FilePermissionsHold::FilePermissionsHold()
{
    __user_cap_data_struct data[2]{};
    if (!getCaps(data) || (data[0].effective & kBypassMask) == 0)
        return;
    data[0].effective &= ~kBypassMask;
    m_restore = setCaps(data);
    m_holds = m_restore;
}

FilePermissionsHold::~FilePermissionsHold()
{
    if (!m_restore)
        return;
    __user_cap_data_struct data[2]{};
    if (!getCaps(data))
        return;
    data[0].effective |= data[0].permitted & kBypassMask;
    setCaps(data);
}

bool WriteFileWithoutPermissions(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), 0) == 0;
}

bool MakeFifo(const QString &path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

} // namespace test_support
