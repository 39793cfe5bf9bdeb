#include "library/ContentHitLine.h"

#include <QRegularExpression>

namespace {

// The typed text as a pattern: "%" any run of characters, "_" any one character, the rest as
// written, letter case aside.
QRegularExpression patternOf(const QString& content)
{
    QString pattern;
    for (const QChar c : content) {
        if (c == u'%') {
            pattern += QStringLiteral(".*?");
        } else if (c == u'_') {
            pattern += u'.';
        } else {
            pattern += QRegularExpression::escape(QString(c));
        }
    }
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::DotMatchesEverythingOption |
                                           QRegularExpression::UseUnicodePropertiesOption);
}

} // namespace

QString ContentHitLine(const QString& text, const QString& content)
{
    const QRegularExpressionMatch match = patternOf(content).match(text);
    const qsizetype at = match.hasMatch() ? match.capturedStart() : 0;
    // A third of the line before the hit, the rest after it.
    qsizetype from = std::max<qsizetype>(0, at - kHitLineLength / 3);
    if (from > 0 && text.at(from).isLowSurrogate()) {
        --from;
    }
    qsizetype length = std::min<qsizetype>(kHitLineLength - 2, text.size() - from);
    if (from + length < text.size() && text.at(from + length - 1).isHighSurrogate()) {
        --length;
    }
    QString line = text.mid(from, length).simplified();
    if (from > 0) {
        line.prepend(u'…');
    }
    if (from + length < text.size()) {
        line.append(u'…');
    }
    return line;
}
