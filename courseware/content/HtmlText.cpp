/*
 * Markup is turned into text in one pass from left to right, without building a tree. Comments,
 * scripts and styles are jumped over whole, other tags become at most one space, and short
 * character references are replaced by what they stand for. Everything else is copied as it is,
 * line breaks included. Markup left open at the end drops the rest of the page.
 */
#include "courseware/content/HtmlText.h"

#include "courseware/viewers/TextFileContent.h"

#include <QHash>

namespace HtmlText {

namespace {

// Gets what stands between & and ;, so "#x41" is read from its third character in base 16 and
// gives "A", as "#65" does in base 10. Zero, numbers above 0x10FFFF and names not in the table
// give empty text, which tells fromMarkup to keep the reference as written. Names are matched by
// case.
QString entity(QStringView name)
{
    static const QHash<QString, QString> named = {
        {QStringLiteral("amp"), QStringLiteral("&")},
        {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},
        {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},
        {QStringLiteral("nbsp"), QStringLiteral(" ")},
        {QStringLiteral("copy"), QStringLiteral("©")},
        {QStringLiteral("middot"), QStringLiteral("·")},
    };
    if (name.startsWith(u'#')) {
        bool ok = false;
        const uint code = name.size() > 1 && (name.at(1) == u'x' || name.at(1) == u'X')
                              ? name.sliced(2).toUInt(&ok, 16)
                              : name.sliced(1).toUInt(&ok, 10);
        if (ok && code > 0 && code <= 0x10FFFF) {
            const char32_t c = code;
            return QString::fromUcs4(&c, 1);
        }
        return {};
    }
    return named.value(name.toString());
}

bool startsWithTag(const QString& html, qsizetype at, QStringView tag)
{
    return QStringView(html).sliced(at).startsWith(tag, Qt::CaseInsensitive);
}

} // namespace

QString fromMarkup(const QString& html)
{
    QString out;
    out.reserve(html.size() / 2);
    qsizetype i = 0;
    const qsizetype n = html.size();
    while (i < n) {
        const QChar c = html.at(i);
        if (c == u'<') {
            if (startsWithTag(html, i, u"<!--")) {
                // The search starts behind the four characters of the opening mark, so its own
                // dashes cannot count as the end.
                const qsizetype end = html.indexOf(QStringLiteral("-->"), i + 4);
                i = end < 0 ? n : end + 3;
                continue;
            }
            // A script's or a style's contents are no text of the page.
            bool skipped = false;
            for (const QStringView tag : {QStringView(u"script"), QStringView(u"style")}) {
                if (startsWithTag(html, i + 1, tag)) {
                    const qsizetype end = html.indexOf(QStringLiteral("</") + tag.toString(), i + 1,
                                                       Qt::CaseInsensitive);
                    const qsizetype close = end < 0 ? -1 : html.indexOf(u'>', end);
                    i = close < 0 ? n : close + 1;
                    skipped = true;
                    break;
                }
            }
            if (skipped) {
                continue;
            }
            // For "<p>One</p><p>Two</p>" this gives "One Two ": the first tag adds nothing to an
            // empty text, and of the two tags in the middle only the first adds a space.
            const qsizetype close = html.indexOf(u'>', i);
            i = close < 0 ? n : close + 1;
            // A tag parts words, as the page shows them apart.
            if (!out.isEmpty() && !out.back().isSpace()) {
                out += u' ';
            }
            continue;
        }
        if (c == u'&') {
            const qsizetype semi = html.indexOf(u';', i);
            // A reference may have up to nine characters between & and ;, so an ampersand in
            // running text does not pair with a semicolon far behind it.
            if (semi > i && semi - i <= 10) {
                const QString decoded = entity(QStringView(html).sliced(i + 1, semi - i - 1));
                if (!decoded.isEmpty()) {
                    out += decoded;
                    // Going on behind the semicolon keeps decoded text from being read as markup:
                    // "&lt;b&gt;" ends as "<b>" and not as a tag.
                    i = semi + 1;
                    continue;
                }
            }
        }
        out += c;
        ++i;
    }
    return out;
}

ExtractedText read(const QString& path)
{
    ExtractedText result;
    const TextFileContent file = ReadTextFile(path);
    if (!file.problem.isEmpty()) {
        result.problem = file.problem;
        return result;
    }
    result.read = true;
    result.text = fromMarkup(file.text);
    return result;
}

} // namespace HtmlText
