/*
 * Builds damaged, password-masked and encrypted-looking variants of a valid Access file, in
 * memory. The small helpers take the bytes by value and return the changed copy, so valid stays as
 * it was and damages never add up from one copy to the next. Most places to damage are fixed
 * offsets within a page; the usage map bits and column names are looked up in the file first.
 * WithPassword builds on WithCreationDate, and AsEncryptedAccdb on AsAccdb.
 */
#include "support/DamagedAccess.h"

#include "data/access/generator/HeaderMask.h"

#include <QtEndian>
#include <random>

namespace {

constexpr int kPage = 4096;
constexpr int kMaskedStart = 0x18;

// Applies (or takes off) the header's mask.
void maskHeader(QByteArray& file)
{
    const QByteArray mask = JetHeaderMask();
    // XOR with the same bytes undoes itself, so callers run this once before they touch a masked
    // field and once after.
    for (int i = 0; i < mask.size(); ++i) {
        file[kMaskedStart + i] = char(file[kMaskedStart + i] ^ mask[i]);
    }
}

// Byte by byte: the compiler cannot know that the copies read here are never empty.
int int16At(const QByteArray& b, int at)
{
    // Low byte first. Without uchar a byte of 0x80 or more could turn negative and set all the
    // higher bits.
    return int(uchar(b.at(at))) | int(uchar(b.at(at + 1))) << 8;
}
quint32 int32At(const QByteArray& b, int at)
{
    // The upper half becomes unsigned before the shift, so a value of 0x8000 or more does not
    // overflow an int.
    return quint32(int16At(b, at)) | quint32(int16At(b, at + 2)) << 16;
}

QByteArray flipped(QByteArray b, int at, int bit)
{
    b[at] = char(b[at] ^ (1 << bit));
    return b;
}
QByteArray setByte(QByteArray b, int at, int value)
{
    b[at] = char(value);
    return b;
}
QByteArray set16(QByteArray b, int at, int value)
{
    // data() detaches the shared bytes first, so the caller's array keeps its old value.
    qToLittleEndian<quint16>(quint16(value), b.data() + at);
    return b;
}

// The byte and bit of a table's usage map (its definition on tdefPage) that marks page.
std::pair<int, int> mapBitOf(const QByteArray& b, int tdefPage, int page)
{
    // The low byte is a row number and the upper three bytes a page: 0x00000100 is row 0 of page
    // 1.
    const quint32 pointer = int32At(b, tdefPage * kPage + 55);
    const int mapPage = int(pointer >> 8);
    const int row = int(pointer & 0xff);
    // Row offsets are two bytes each from byte 14 of the page. Their top three bits are flags,
    // which 0x1fff drops.
    const int start = mapPage * kPage + (int16At(b, mapPage * kPage + 14 + 2 * row) & 0x1fff);
    const int first = int(int32At(b, start + 1));
    const int bit = page - first;
    // The map row is a type byte, four bytes for the first page it covers, then one bit a page.
    // With first 0, page 60 is bit 4 of the byte at start + 12. The page must not lie below first.
    return {start + 5 + bit / 8, bit % 8};
}

// Where a column's name stands in a definition page, as UCS-2.
int nameAt(const QByteArray& b, int tdefPage, const QString& name)
{
    QByteArray ucs2;
    for (QChar c : name) {
        ucs2.append(char(c.unicode() & 0xff)).append(char(c.unicode() >> 8));
    }
    // Starting at the definition page passes over equal bytes on earlier pages. The result counts
    // from the start of the file, not of the page.
    return int(b.indexOf(ucs2, tdefPage * kPage));
}

} // namespace

QList<DamagedAccess> DamagedAccess::CopiesOf(const QByteArray& valid)
{
    // legacy-library.mdb: page 1 the usage maps, 2 and 3 the catalog's definition and rows,
    // then tblUser (4, 5), tblAttachment (6, 7) and 使用时间 (8, 9), definition and data.
    QList<DamagedAccess> copies;
    const int pages = int(valid.size() / kPage);
    if (pages < 10) {
        return copies; // not the file these offsets are read from
    }
    // Starts at 1, so page 0 stays whole in each of these cuts.
    for (int p = 1; p < pages; ++p) {
        copies.append({QStringLiteral("cut before page %1").arg(p), valid.left(p * kPage)});
    }
    // Keeps p whole pages and half of page p, one of the data pages.
    for (int p : {3, 5, 7, 9}) {
        copies.append({QStringLiteral("cut inside page %1").arg(p), valid.left(p * kPage + 2048)});
    }
    copies.append({QStringLiteral("last byte missing"), valid.left(valid.size() - 1)});

    const int users = 4 * kPage, userRows = 5 * kPage;
    const int items = 6 * kPage, itemRows = 7 * kPage;
    const int usageRows = 9 * kPage;
    copies.append({QStringLiteral("user count says none"), set16(valid, users + 16, 0)});
    // The name fits a file with four users, since 5 is written whatever the count was.
    copies.append({QStringLiteral("user count says one more"), set16(valid, users + 16, 5)});
    copies.append({QStringLiteral("user page holds no rows"), set16(valid, userRows + 12, 0)});
    copies.append({QStringLiteral("user page holds more rows"), set16(valid, userRows + 12, 6)});
    // 3000 offsets of two bytes need 6000 bytes, more than the page's 4096.
    copies.append({QStringLiteral("user page row count runs off the page"),
                   set16(valid, userRows + 12, 3000)});
    // Byte 15 is the high byte of the first row's offset, so bit 6 there is 0x4000, one of the
    // flags outside 0x1fff.
    copies.append({QStringLiteral("first user flagged deleted"), flipped(valid, userRows + 15, 6)});
    // The row offsets themselves begin at byte 14, so 8 points in front of them.
    copies.append(
        {QStringLiteral("user row offset into the header"), set16(valid, userRows + 16, 8)});
    copies.append({QStringLiteral("user row offset past its neighbour"),
                   set16(valid, userRows + 18, int16At(valid, userRows + 14) + 4)});
    // The owner is the number of its definition page: 6 with bit 1 flipped is 4, the user table's.
    copies.append(
        {QStringLiteral("item page owned by another table"), flipped(valid, itemRows + 4, 1)});
    copies.append({QStringLiteral("usage page typed a definition"), setByte(valid, usageRows, 2)});
    // Page 5 holds the users' rows, so its bit is set and the flip clears it.
    const auto [userBit, userBitNo] = mapBitOf(valid, 4, 5);
    copies.append({QStringLiteral("user page left out of its usage map"),
                   flipped(valid, userBit, userBitNo)});
    // Page 60 is past the end only while the file has at most 60 pages.
    const auto [farBit, farBitNo] = mapBitOf(valid, 4, 60);
    copies.append(
        {QStringLiteral("usage map names a page past the end"), flipped(valid, farBit, farBitNo)});
    const quint32 itemMap = int32At(valid, items + 55);
    const int itemMapStart =
        kPage + (int16At(valid, kPage + 14 + 2 * int(itemMap & 0xff)) & 0x1fff);
    copies.append(
        {QStringLiteral("usage map of an unknown type"), setByte(valid, itemMapStart, 7)});
    // Byte 56 is the low byte of the map's page number: page 1 with bit 6 flipped becomes 65. For
    // the catalog below, bit 4 makes it 17.
    copies.append(
        {QStringLiteral("usage map kept on a page past the end"), flipped(valid, items + 56, 6)});
    copies.append({QStringLiteral("catalog's usage map kept on a page past the end"),
                   flipped(valid, 2 * kPage + 56, 4)});
    copies.append({QStringLiteral("catalog's usage map row past its page"),
                   setByte(valid, 2 * kPage + 55, 200)});
    copies.append({QStringLiteral("catalog page holds no rows"), set16(valid, 3 * kPage + 12, 0)});
    copies.append(
        {QStringLiteral("catalog's numbers read as decimals"), flipped(valid, 2 * kPage + 63, 1)});
    // Two bytes in is the second character: 's' (0x73) becomes 'r' (0x72), so the name reads
    // UrerName.
    copies.append({QStringLiteral("user column name flipped"),
                   flipped(valid, nameAt(valid, 4, QStringLiteral("UserName")) + 2, 0)});
    copies.append({QStringLiteral("user column name made a control character"),
                   setByte(valid, nameAt(valid, 4, QStringLiteral("Password")), 0x07)});
    // The name's length stands in the two bytes before it; 0x7000 is 28672 bytes, seven whole
    // pages.
    copies.append({QStringLiteral("user column name length huge"),
                   set16(valid, nameAt(valid, 4, QStringLiteral("UserName")) - 2, 0x7000)});
    copies.append({QStringLiteral("user column count zero"), set16(valid, users + 45, 0)});
    copies.append({QStringLiteral("item column count more"), flipped(valid, items + 45, 3)});

    for (int p = 0; p < pages; ++p) {
        QByteArray b = valid;
        // On a data page these 16 bytes cover the type, the owner, the row count and the first
        // row's offset.
        b.replace(p * kPage, 16, QByteArray(16, '\xff'));
        copies.append({QStringLiteral("page %1 header smashed").arg(p), b});
    }

    // Flips of whatever bytes the file holds past its first page, from a fixed seed.
    std::mt19937 random(2027);
    QList<int> held;
    for (int i = kPage; i < valid.size(); ++i) {
        // Zero bytes are passed over, so that the flips do not land in empty space.
        if (valid.at(i) != 0) {
            held << i;
        }
    }
    for (int k = 0; k < 12; ++k) {
        // The place is drawn before the bit; swapping the two draws would change every seeded
        // copy.
        const int at = held.at(int(random() % quint32(held.size())));
        const int bit = int(random() % 8);
        copies.append(
            {QStringLiteral("seeded flip at %1 bit %2").arg(at).arg(bit), flipped(valid, at, bit)});
    }
    return copies;
}

QByteArray DamagedAccess::WithCreationDate(const QByteArray& valid, double creationDate)
{
    QByteArray b = valid;
    maskHeader(b);
    // The password field holds the date's mask when it holds no password.
    unsigned char dateMask[4];
    // Only the whole days form the mask: 40000.5 gives 40000, or 0x9C40, stored as 40 9C 00 00.
    qToLittleEndian<qint32>(qint32(creationDate), dateMask);
    for (int i = 0; i < 40; ++i) {
        b[0x42 + i] = char(dateMask[i % 4]);
    }
    // The date itself keeps its fraction. It lies beyond the password field, which ends at 0x69.
    qToLittleEndian<double>(creationDate, b.data() + 0x72);
    maskHeader(b);
    return b;
}

QByteArray DamagedAccess::WithPassword(const QByteArray& valid, const QString& password,
                                       double creationDate)
{
    QByteArray b = WithCreationDate(valid, creationDate);
    maskHeader(b);
    // The field holds 20 characters and the rest of a longer password is dropped. After a shorter
    // one the date's mask stays as it is, which reads as zeros.
    for (int i = 0; i < password.size() && i < 20; ++i) {
        const ushort c = password.at(i).unicode();
        // With the date 40000, 'A' (0x41) turns the first two bytes 40 9C into 01 9C.
        b[0x42 + 2 * i] = char(b[0x42 + 2 * i] ^ char(c & 0xff));
        b[0x42 + 2 * i + 1] = char(b[0x42 + 2 * i + 1] ^ char(c >> 8));
    }
    maskHeader(b);
    return b;
}

QByteArray DamagedAccess::AsAccdb(const QByteArray& valid)
{
    QByteArray b = valid;
    // Fifteen bytes replace fifteen, so nothing behind them moves.
    b.replace(4, 15, "Standard ACE DB");
    // These four bytes end just before 0x18, where the mask begins, so the header need not be
    // unmasked.
    qToLittleEndian<quint32>(2, b.data() + 0x14); // Access 2007
    return b;
}

QByteArray DamagedAccess::AsEncryptedAccdb(const QByteArray& valid)
{
    QByteArray b = AsAccdb(valid);
    std::mt19937 random(12);
    // Pages 0 and 1 stay readable, and the size does not change.
    for (int i = 2 * kPage; i < b.size(); ++i) {
        b[i] = char(random() & 0xff);
    }
    return b;
}
