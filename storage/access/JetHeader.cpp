#include "storage/access/JetHeader.h"

#include <QByteArray>
#include <QFile>
#include <QtEndian>
#include <cerrno>
#include <climits>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kPageSize = 4096;     // Jet 4 and ACE; a Jet 3 page is half of it
constexpr int kMaskedStart = 0x18;  // Access keeps the 128 bytes from here RC4-masked
constexpr int kMaskedLength = 128;  // under a key that is the same in every file
constexpr int kVersion = 0x14;      // 0 Jet 3, 1 Jet 4, 2 and up ACE
constexpr int kDatabaseKey = 0x3e;  // non-zero: libmdb decrypts the pages with it
constexpr int kPassword = 0x42;     // 20 bytes in Jet 3, 40 from Jet 4 on
constexpr int kCreationDate = 0x72; // from Jet 4 on it masks the password once more

// The mask over the header: RC4's key stream under the key 0x6b39dac7.
QByteArray headerMask()
{
    const unsigned char key[4] = {0xc7, 0xda, 0x39, 0x6b};
    unsigned char s[256];
    for (int i = 0; i < 256; ++i) {
        s[i] = static_cast<unsigned char>(i);
    }
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % 4]) & 0xff;
        std::swap(s[i], s[j]);
    }
    QByteArray mask(kMaskedLength, '\0');
    for (int k = 0, i = 0, j = 0; k < kMaskedLength; ++k) {
        i = (i + 1) & 0xff;
        j = (j + s[i]) & 0xff;
        std::swap(s[i], s[j]);
        mask[k] = char(s[(s[i] + s[j]) & 0xff]);
    }
    return mask;
}

QString kindOfFile(mode_t mode)
{
    if (S_ISFIFO(mode)) {
        return QStringLiteral("命名管道");
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return QStringLiteral("设备");
    }
    if (S_ISDIR(mode)) {
        return QStringLiteral("文件夹");
    }
    if (S_ISSOCK(mode)) {
        return QStringLiteral("套接字");
    }
    return QStringLiteral("特殊文件");
}

QString openProblem(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("文件不存在");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有读取它的权限");
    default:
        return QStringLiteral("无法打开这个文件");
    }
}

// Reads up to size bytes at offset; fewer only at the end of the file.
QByteArray readAt(int fd, qint64 offset, int size)
{
    QByteArray bytes(size, '\0');
    qsizetype got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, bytes.data() + got, size_t(size - got), off_t(offset + got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += n;
    }
    bytes.resize(got);
    return bytes;
}

// Whether the masked header holds a database password: after the masks it is all zero
// bytes when there is none.
bool hasPassword(const QByteArray& page, quint32 version)
{
    QByteArray header = page.mid(kMaskedStart, kMaskedLength);
    const QByteArray mask = headerMask();
    for (int i = 0; i < header.size(); ++i) {
        header[i] = char(header[i] ^ mask[i]);
    }
    auto at = [&](int offset) { return header.constData() + (offset - kMaskedStart); };
    unsigned char dateMask[4] = {0, 0, 0, 0};
    if (version >= 1) {
        const double date = qFromLittleEndian<double>(at(kCreationDate));
        // As a whole number of days, saturated the way Access's own conversion is.
        qint32 days = 0;
        if (std::isfinite(date)) {
            days = date >= double(INT_MAX)   ? INT_MAX
                   : date <= double(INT_MIN) ? INT_MIN
                                             : qint32(date);
        }
        qToLittleEndian<qint32>(days, dateMask);
    }
    const int length = version >= 1 ? 40 : 20;
    for (int i = 0; i < length; ++i) {
        if ((at(kPassword)[i] ^ char(dateMask[i % 4])) != 0) {
            return true;
        }
    }
    return false;
}

} // namespace

QString JetHeader::LockedMessage()
{
    return QStringLiteral("这个Access数据库有密码或已加密,请先在Access里去掉密码再转换");
}

JetHeader JetHeader::Read(const QString& path)
{
    JetHeader header;
    const QByteArray name = QFile::encodeName(path);
    // Without waiting: a named pipe opened for reading would wait for a writer.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        struct stat st = {};
        if (::stat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
            header.m_kind = NotRegular;
            header.m_problem = QStringLiteral("它是%1,不是普通文件").arg(kindOfFile(st.st_mode));
        } else {
            header.m_problem = openProblem(error);
        }
        return header;
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0) {
        header.m_problem = openProblem(errno);
        ::close(fd);
        return header;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        header.m_kind = NotRegular;
        header.m_problem = QStringLiteral("它是%1,不是普通文件").arg(kindOfFile(st.st_mode));
        return header;
    }
    const QByteArray first = readAt(fd, 0, kPageSize);
    const QByteArray mark = first.mid(4, 15);
    if (mark != "Standard Jet DB" && mark != "Standard ACE DB") {
        ::close(fd);
        header.m_kind = NotJet;
        header.m_problem = QStringLiteral("不是 Access 数据库文件");
        return header;
    }
    header.m_kind = Plain;
    if (first.size() >= kMaskedStart + kMaskedLength) {
        const quint32 version = qFromLittleEndian<quint32>(first.constData() + kVersion);
        if (hasPassword(first, version)) {
            header.m_kind = Locked;
        } else if (version >= 2) {
            // An encrypted .accdb keeps no key libmdb knows, and its catalog's page, which
            // is a table definition in every other file, reads as noise.
            const QByteArray mask = headerMask();
            const quint32 key =
                qFromLittleEndian<quint32>(first.constData() + kDatabaseKey) ^
                qFromLittleEndian<quint32>(mask.constData() + (kDatabaseKey - kMaskedStart));
            const QByteArray catalog = readAt(fd, 2 * kPageSize, 1);
            if (key == 0 && catalog.size() == 1 && catalog.at(0) != char(0x02)) {
                header.m_kind = Locked;
            }
        }
    }
    ::close(fd);
    if (header.m_kind == Locked) {
        header.m_problem = LockedMessage();
    }
    return header;
}
