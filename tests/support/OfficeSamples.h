#pragma once

// Office documents made by LibreOffice itself from flat OpenDocument text, for the suites,
// benchmarks and pictures that show them: a .doc of two paragraphs (光的折射, 第二节), a .xls
// whose first row holds the same words in A1 and B1, and a .ppt whose one slide has a text
// frame over its top holding 光的折射; and two more sheets: one of two sheets whose second is the
// active one (A1 of the first empty, of the second 光的折射), and one whose column B holds dates
// shown month/day/year.

#include <QString>
#include <QStringList>

namespace OfficeSamples {

inline const QString kText = QStringLiteral("讲义.doc");
inline const QString kSheet = QStringLiteral("成绩.xls");
inline const QString kSlides = QStringLiteral("光的折射.ppt");
inline const QString kTwoSheets = QStringLiteral("两张表.xls");
inline const QString kDates = QStringLiteral("日期.xls");

// Runs LibreOffice headless on its own profile folder: converts file to format (as
// --convert-to takes it) into outFolder. Empty when done, else what went wrong.
QString Convert(const QString& file, const QString& format, const QString& outFolder,
                const QString& profileFolder);
// Writes flat OpenDocument text to folder/name.
QString WriteFlat(const QString& path, const QByteArray& xml);
// Writes to path a workbook as Excel saves one: two sheets, the second active (A1 of the first
// empty, of the second 光的折射), saved scrolled far to the right and down, the cursor there.
QString WriteScrolledWorkbook(const QString& path);
// Makes the documents in folder. Empty when done, else what went wrong.
QString Make(const QString& folder, const QString& profileFolder);

} // namespace OfficeSamples
