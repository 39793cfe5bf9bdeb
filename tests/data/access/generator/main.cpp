// Makes legacy-library.mdb: an Access (Jet 4) database laid out like the first program's
// Data.mdb (tblUser, tblAttachment, 使用时间) with a few rows of Chinese text, dates and
// nulls. Run with the path of the file to write.

#include "Jet4File.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTextStream>
#include <exception>

namespace {

// The writer stores this as days since 30 December 1899 plus a fraction of a day: 5 March 2011,
// 08:00 becomes 40607.333.
QVariant at(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// Values stand in column order, because the writer pairs them with the columns by index. A text
// whose stored bytes exceed twice its column's maxChars makes the writer throw.
QList<Jet4::Table> libraryTables()
{
    using namespace Jet4;
    const QVariant null;
    Table users{QStringLiteral("tblUser"),
                {{QStringLiteral("UserName"), Text, 50},
                 {QStringLiteral("Password"), Text, 50},
                 {QStringLiteral("UserLevel"), Integer},
                 {QStringLiteral("UserID"), Integer}},
                {{QStringLiteral("admin"), QStringLiteral("admin123"), 1, 1},
                 {QStringLiteral("张老师"), QStringLiteral("物理2011"), 2, 2},
                 {QStringLiteral("student"), QString(""), 3, 3},
                 {QStringLiteral("李明"), null, 3, 3}}};
    // The 0 only fills maxChars so that true reaches autoNumber. That sets a flag in the column
    // definition and generates nothing, so the IDs are spelled out. The names cover both text
    // forms: "lens.jpg" packs into 10 bytes instead of 16, while 一 (U+4E00) has a zero low byte
    // and keeps its whole name in UCS-2.
    Table items{
        QStringLiteral("tblAttachment"),
        {{QStringLiteral("ID"), LongInteger, 0, true},
         {QStringLiteral("FileName"), Text, 255},
         {QStringLiteral("SaveFileName"), Text, 255},
         {QStringLiteral("FolderName"), Memo},
         {QStringLiteral("tblFileKind"), LongInteger},
         {QStringLiteral("title"), Text, 50},
         {QStringLiteral("CurrentUser"), Text, 50},
         {QStringLiteral("Date"), DateTime}},
        {{1, QStringLiteral("牛顿第一定律.ppt"), QStringLiteral("2011030514070939.ppt"),
          QStringLiteral("D:\\教学\\力学"), 1, QStringLiteral("力学知识"), QStringLiteral("张老师"),
          at(2011, 3, 5, 14, 7, 9)},
         {2, QStringLiteral("lens.jpg"), QStringLiteral("2011030514071039.jpg"),
          QStringLiteral("D:\\pictures"), 3, QStringLiteral("导入图片"), QStringLiteral("admin"),
          at(2011, 3, 5, 14, 7, 10)},
         {3, QStringLiteral("电路图.doc"), QStringLiteral("201103051407103911.doc"),
          QStringLiteral("E:"), 6, QStringLiteral("电学知识"), QStringLiteral("张老师"), null},
         {4, QStringLiteral("readme"), QStringLiteral("2012121208000012."),
          QStringLiteral("C:\\Documents and Settings\\teacher\\My Documents"), 2,
          QStringLiteral("导入文本"), QStringLiteral("admin"), at(2012, 12, 12, 8, 0, 0)}}};
    // The second row's null time and null minutes still take 8 and 4 zero bytes; only the null
    // mask, here 0x09 for columns 0 and 3, tells them from real zeros.
    Table usage{QStringLiteral("使用时间"),
                {{QStringLiteral("登陆时间"), DateTime},
                 {QStringLiteral("离开时间"), DateTime},
                 {QStringLiteral("使用分钟"), LongInteger},
                 {QStringLiteral("用户名"), Text, 50}},
                {{at(2011, 3, 5, 8, 0, 0), at(2011, 3, 5, 9, 30, 0), 90, QStringLiteral("张老师")},
                 {at(2011, 3, 6, 13, 15, 0), null, null, QStringLiteral("admin")}}};
    // This order fixes the page numbers: each table needs a definition page and one data page, so
    // the definitions land on pages 4, 6 and 8.
    return {users, items, usage};
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        QTextStream(stderr) << "usage: make-legacy-library FILE.mdb\n";
        return 2;
    }
    try {
        // The whole file is built in memory before the target is opened, so an exception from the
        // writer leaves an existing file as it was.
        const QByteArray bytes = Jet4::Write(libraryTables());
        QFile out(args.at(1));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            out.write(bytes) != bytes.size()) {
            QTextStream(stderr) << "cannot write " << args.at(1) << "\n";
            return 1;
        }
    } catch (const std::exception& e) {
        QTextStream(stderr) << e.what() << "\n";
        return 1;
    }
    return 0;
}
