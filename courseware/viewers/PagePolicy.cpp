#include "courseware/viewers/PagePolicy.h"

#include <QRegularExpression>
#include <QString>
#include <QStringDecoder>

namespace {

// Chinese pages name their charset GB2312 or GBK and use whatever GBK has; GB18030 holds
// both.
bool isChineseCharset(const QByteArray& name)
{
    const QByteArray lower = name.toLower();
    return lower == "gb2312" || lower == "gbk" || lower == "gb18030" || lower == "gb_2312-80" ||
           lower == "x-gbk" || lower == "cp936" || lower == "euc-cn";
}

// The charset a page names in its first few kilobytes (<meta charset=...> or the
// http-equiv form); empty when none.
QByteArray declaredCharset(const QByteArray& page)
{
    static const QRegularExpression declared(
        QStringLiteral(R"(<meta[^>]*charset\s*=\s*["']?\s*([A-Za-z0-9_.:\-]+))"),
        QRegularExpression::CaseInsensitiveOption);
    const QString head = QString::fromLatin1(page.left(8192));
    const QRegularExpressionMatch match = declared.match(head);
    return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray();
}

QString decodeStrictly(QStringDecoder decoder, const QByteArray& bytes, bool* ok)
{
    QString text = decoder.decode(bytes);
    *ok = decoder.isValid() && !decoder.hasError();
    return text;
}

QString decodePage(const QByteArray& page)
{
    bool ok = false;
    if (const auto marked = QStringConverter::encodingForData(page)) {
        const QString text = decodeStrictly(QStringDecoder(*marked), page, &ok);
        if (ok) {
            return text;
        }
    }
    const QByteArray named = declaredCharset(page);
    if (isChineseCharset(named)) {
        return decodeStrictly(QStringDecoder("GB18030"), page, &ok);
    }
    if (!named.isEmpty() && named.toLower() != "utf-8" && named.toLower() != "utf8") {
        QStringDecoder decoder(named.constData());
        if (decoder.isValid()) {
            const QString text = decodeStrictly(std::move(decoder), page, &ok);
            if (ok) {
                return text;
            }
        }
    }
    const QString text = decodeStrictly(QStringDecoder(QStringConverter::Utf8), page, &ok);
    if (ok) {
        return text;
    }
    // Pages from Chinese Windows computers often name no charset at all.
    return decodeStrictly(QStringDecoder("GB18030"), page, &ok);
}

// Where the policy goes: past white space, an XML declaration and the doctype, which must
// stay in front. Nothing else is skipped: a comment ends differently for the engine than it
// seems ("--!>"), and whatever it hid would come before the policy.
qsizetype insertionPoint(const QString& text)
{
    qsizetype at = 0;
    auto skip = [&text, &at](QStringView start) {
        while (at < text.size() && text.at(at).isSpace()) {
            ++at;
        }
        if (QStringView(text).sliced(at).startsWith(start, Qt::CaseInsensitive)) {
            const qsizetype end = text.indexOf(u'>', at);
            if (end >= 0) {
                at = end + 1;
            }
        }
    };
    skip(u"<?xml");
    skip(u"<!doctype");
    return at;
}

} // namespace

QByteArray PagePolicyWith(std::initializer_list<PolicyDirective> replaced)
{
    // 'self' is the page's own origin under the program's scheme, which serves the page's
    // folder only. Workers get none: a worker's policy would come from response headers,
    // which the scheme cannot send.
    static const PolicyDirective rule[] = {
        {"default-src", "'self'"},
        {"script-src", "'self' 'unsafe-inline' 'unsafe-eval'"},
        {"style-src", "'self' 'unsafe-inline'"},
        {"img-src", "'self' data: blob:"},
        {"media-src", "'self' data: blob:"},
        {"font-src", "'self' data:"},
        {"connect-src", "'self'"},
        {"frame-src", "'self'"},
        {"child-src", "'self'"},
        {"worker-src", "'none'"},
        {"object-src", "'none'"},
        {"manifest-src", "'none'"},
        {"prefetch-src", "'none'"},
        {"base-uri", "'self'"},
        {"form-action", "'none'"},
    };
    QByteArray policy;
    for (const PolicyDirective& directive : rule) {
        QByteArrayView sources = directive.sources;
        for (const PolicyDirective& other : replaced) {
            if (other.name == directive.name) {
                sources = other.sources;
            }
        }
        if (!policy.isEmpty()) {
            policy += "; ";
        }
        policy += directive.name.toByteArray() + ' ' + sources.toByteArray();
    }
    return policy;
}

QByteArray PagePolicy()
{
    return PagePolicyWith({});
}

QByteArray PagePolicyElement()
{
    return "<meta http-equiv=\"Content-Security-Policy\" content=\"" + PagePolicy() + "\">";
}

QByteArray PageWithPolicy(const QByteArray& page)
{
    QString text = decodePage(page);
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }
    text.insert(insertionPoint(text), QString::fromLatin1(PagePolicyElement()));
    return "\xEF\xBB\xBF" + text.toUtf8();
}
