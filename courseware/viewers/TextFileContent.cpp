#include "courseware/viewers/TextFileContent.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

// A text view lays out a block of text as a whole: one line of a few megabytes (a minified
// data file, a text without line ends) takes seconds, the same text in short lines a tenth of
// a second.
constexpr qsizetype kLongestLine = 5000;

// A decoder that keeps an unfinished sequence at the end to itself: the read may stop in the
// middle of a character, and that alone must not count as an error.
QString decode(QStringDecoder decoder, const QByteArray& bytes, bool* failed)
{
    QString text = decoder.decode(bytes);
    *failed = decoder.hasError();
    return text;
}

QString decodeText(const QByteArray& bytes)
{
    // A byte order mark names the encoding outright (Windows Notepad writes UTF-16 with one).
    if (const std::optional<QStringConverter::Encoding> marked =
            QStringConverter::encodingForData(bytes);
        marked && *marked != QStringConverter::Utf8) {
        bool failed = false;
        const QString text = decode(QStringDecoder(*marked), bytes, &failed);
        if (!failed) {
            return text;
        }
    }
    bool failed = false;
    QString text = decode(QStringDecoder(QStringConverter::Utf8), bytes, &failed);
    if (!failed) {
        return text;
    }
    return decode(QStringDecoder("GB18030"), bytes, &failed);
}

QString breakLongLines(QString text)
{
    QString result;
    qsizetype lineStart = 0;
    qsizetype copied = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'\n') {
            lineStart = i + 1;
        } else if (i - lineStart >= kLongestLine && !text.at(i).isLowSurrogate()) {
            result += QStringView(text).sliced(copied, i - copied);
            result += u'\n';
            copied = i;
            lineStart = i;
        }
    }
    if (copied == 0) {
        return text;
    }
    result += QStringView(text).sliced(copied);
    return result;
}

} // namespace

TextFileContent ReadTextFile(const QString& path, qint64 limit)
{
    TextFileContent content;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        content.problem =
            QFileInfo(path).isReadable() ? file.errorString() : QStringLiteral("没有读取它的权限");
        return content;
    }
    const QByteArray bytes = file.read(limit);
    if (bytes.isEmpty() && file.error() != QFileDevice::NoError) {
        content.problem = file.errorString();
        return content;
    }
    // One byte more tells whether anything was left out, also for files whose size the system
    // does not know.
    content.cut = bytes.size() == limit && !file.read(1).isEmpty();
    content.text = breakLongLines(decodeText(bytes));
    return content;
}
