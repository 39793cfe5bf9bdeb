// The table of contents of a zip package as the text readers and the viewers' size check read
// it: each member's name, method and sizes, the true figures of a zip64 package (more than
// 65535 members or 4 GB), and no value for a directory that cannot be read, whatever the bytes
// say.

#include "core/ZipDirectory.h"

#include <QBuffer>
#include <QTest>
#include <QtEndian>

namespace {

template <typename T> void put(QByteArray& out, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

struct FakeMember
{
    QByteArray name;
    quint32 packed = 0;
    quint32 size = 0;
    QByteArray extra;
};

enum class Fault
{
    None,
    Zip64Records,   // the counts and the directory's place only in the zip64 records
    Zip64Missing,   // a locator of zip64 records that are not there
    DirectoryPast,  // the directory said to start past the file's end
    WrongSignature, // a directory entry without its signature
    ExtraPast,      // an extra field longer than the directory
    NoEndRecord,
};

// A zip of members with no data, only the directory, ending in a comment of commentLength.
QByteArray fakeZip(const QList<FakeMember>& members, Fault fault = Fault::None,
                   int commentLength = 0)
{
    QByteArray out("local data");
    const quint32 start = quint32(out.size());
    for (const FakeMember& m : members) {
        put<quint32>(out, fault == Fault::WrongSignature ? 0x02014b51 : 0x02014b50);
        put<quint16>(out, 45);
        put<quint16>(out, 45);
        put<quint16>(out, 0);
        put<quint16>(out, 8);
        put<quint32>(out, 0);
        put<quint32>(out, 0); // crc
        put<quint32>(out, m.packed);
        put<quint32>(out, m.size);
        put<quint16>(out, quint16(m.name.size()));
        put<quint16>(out, quint16(fault == Fault::ExtraPast ? 5000 : m.extra.size()));
        put<quint16>(out, 0);
        put<quint16>(out, 0);
        put<quint16>(out, 0);
        put<quint32>(out, 0);
        put<quint32>(out, 0); // local header at 0
        out += m.name + m.extra;
    }
    const quint32 directorySize = quint32(out.size()) - start;
    const bool zip64 = fault == Fault::Zip64Records || fault == Fault::Zip64Missing;
    if (zip64) {
        const quint64 record = out.size();
        if (fault == Fault::Zip64Records) {
            put<quint32>(out, 0x06064b50);
            put<quint64>(out, 44);
            put<quint16>(out, 45);
            put<quint16>(out, 45);
            put<quint32>(out, 0);
            put<quint32>(out, 0);
            put<quint64>(out, members.size());
            put<quint64>(out, members.size());
            put<quint64>(out, directorySize);
            put<quint64>(out, start);
        }
        put<quint32>(out, 0x07064b50);
        put<quint32>(out, 0);
        put<quint64>(out, record);
        put<quint32>(out, 1);
    }
    if (fault == Fault::NoEndRecord) {
        return out;
    }
    put<quint32>(out, 0x06054b50);
    put<quint16>(out, 0);
    put<quint16>(out, 0);
    put<quint16>(out, zip64 ? 0xFFFF : quint16(members.size()));
    put<quint16>(out, zip64 ? 0xFFFF : quint16(members.size()));
    put<quint32>(out, zip64 ? 0xFFFFFFFF : directorySize);
    put<quint32>(out, zip64 ? 0xFFFFFFFF : start + (fault == Fault::DirectoryPast ? 100000 : 0));
    put<quint16>(out, quint16(commentLength));
    return out + QByteArray(commentLength, 'c');
}

// The zip64 extra field of a member: its figures too large for 32 bits, in their order.
QByteArray zip64Extra(const QList<quint64>& figures)
{
    QByteArray extra;
    put<quint16>(extra, 0x5455); // another field first, as many writers put a time there
    put<quint16>(extra, 1);
    extra += 'x';
    put<quint16>(extra, 0x0001);
    put<quint16>(extra, quint16(figures.size() * 8));
    for (quint64 figure : figures) {
        put<quint64>(extra, figure);
    }
    return extra;
}

const QList<FakeMember> kTwoParts = {{"[Content_Types].xml", 120, 400, {}},
                                     {"word/document.xml", 3000, 12000, {}}};

} // namespace

class tst_ZipDirectory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsTheMembers_data();
    void readsTheMembers();
    void damagedDirectoryGivesNoValue_data();
    void damagedDirectoryGivesNoValue();
};

void tst_ZipDirectory::readsTheMembers_data()
{
    QTest::addColumn<QByteArray>("zip");
    // "name packed size" of each member, in the directory's order.
    QTest::addColumn<QStringList>("members");
    const QStringList two = {QStringLiteral("[Content_Types].xml 120 400"),
                             QStringLiteral("word/document.xml 3000 12000")};
    QTest::newRow("two members") << fakeZip(kTwoParts) << two;
    QTest::newRow("behind the longest comment") << fakeZip(kTwoParts, Fault::None, 0xFFFF) << two;
    QTest::newRow("counts in the zip64 records") << fakeZip(kTwoParts, Fault::Zip64Records) << two;
    QTest::newRow("size past 4 GB")
        << fakeZip({{"ppt/media/film.mp4", 9000, 0xFFFFFFFF, zip64Extra({5000000000ULL})}})
        << QStringList{QStringLiteral("ppt/media/film.mp4 9000 5000000000")};
    QTest::newRow("both sizes past 4 GB")
        << fakeZip(
               {{"data.bin", 0xFFFFFFFF, 0xFFFFFFFF, zip64Extra({6000000000ULL, 4500000000ULL})}})
        << QStringList{QStringLiteral("data.bin 4500000000 6000000000")};
    QTest::newRow("Chinese name") << fakeZip({{"图片/光路.png", 10, 10, {}}})
                                  << QStringList{QStringLiteral("图片/光路.png 10 10")};
    QTest::newRow("no members") << fakeZip({}) << QStringList();
}

void tst_ZipDirectory::readsTheMembers()
{
    QFETCH(QByteArray, zip);
    QFETCH(QStringList, members);
    QBuffer device(&zip);
    QVERIFY(device.open(QIODevice::ReadOnly));
    const std::optional<QList<ZipDirectory::Member>> read = ZipDirectory::read(device);
    QVERIFY(read);
    QStringList got;
    for (const ZipDirectory::Member& m : *read) {
        got << QStringLiteral("%1 %2 %3").arg(m.name).arg(m.packedSize).arg(m.size);
        QCOMPARE(m.method, quint16(8));
    }
    QCOMPARE(got, members);
}

void tst_ZipDirectory::damagedDirectoryGivesNoValue_data()
{
    QTest::addColumn<QByteArray>("zip");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not a zip") << QByteArray(4000, 'a');
    QTest::newRow("no end record") << fakeZip(kTwoParts, Fault::NoEndRecord);
    QTest::newRow("directory past the end") << fakeZip(kTwoParts, Fault::DirectoryPast);
    QTest::newRow("entry without its signature") << fakeZip(kTwoParts, Fault::WrongSignature);
    QTest::newRow("extra field past the directory") << fakeZip(kTwoParts, Fault::ExtraPast);
    QTest::newRow("zip64 records missing") << fakeZip(kTwoParts, Fault::Zip64Missing);
    QByteArray cut = fakeZip(kTwoParts);
    QTest::newRow("end record cut short") << cut.left(cut.size() - 4);
}

void tst_ZipDirectory::damagedDirectoryGivesNoValue()
{
    QFETCH(QByteArray, zip);
    QBuffer device(&zip);
    QVERIFY(device.open(QIODevice::ReadOnly));
    QVERIFY(!ZipDirectory::read(device));
}

QTEST_GUILESS_MAIN(tst_ZipDirectory)
#include "tst_zipdirectory.moc"
