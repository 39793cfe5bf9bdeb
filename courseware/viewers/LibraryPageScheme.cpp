#include "courseware/viewers/LibraryPageScheme.h"

#include "courseware/viewers/PagePolicy.h"
#include "courseware/viewers/TextFileContent.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace {

// The query of the address of a page of ours that shows a file.
const QString kWrapped = QStringLiteral("kelvastra-view");
// The largest page rewritten in memory.
constexpr qint64 kLargestPage = 64 * 1024 * 1024;
// A type the engine neither shows nor sniffs: it offers the file as a download, which the
// viewer cancels and reports.
const QByteArray kNotShown = "application/x-kelvastra-not-shown";

const QSet<QString> kHtml = {QStringLiteral("html"), QStringLiteral("htm"), QStringLiteral("xhtml"),
                             QStringLiteral("xht"), QStringLiteral("shtml")};
// Text, whatever it holds: shown as text, never as a page (XML too, which would otherwise run
// the script it may hold).
const QSet<QString> kText = {
    QStringLiteral("txt"), QStringLiteral("text"), QStringLiteral("csv"), QStringLiteral("log"),
    QStringLiteral("md"),  QStringLiteral("ini"),  QStringLiteral("xml"), QStringLiteral("xsl"),
    QStringLiteral("rss"), QStringLiteral("c"),    QStringLiteral("cpp"), QStringLiteral("h"),
    QStringLiteral("py"),  QStringLiteral("java"), QStringLiteral("bas"), QStringLiteral("pas")};
// Files handed on as they are: none of them runs script when it is shown by itself.
const QHash<QString, QByteArray> kPassive = {
    {QStringLiteral("png"), "image/png"},
    {QStringLiteral("jpg"), "image/jpeg"},
    {QStringLiteral("jpeg"), "image/jpeg"},
    {QStringLiteral("gif"), "image/gif"},
    {QStringLiteral("bmp"), "image/bmp"},
    {QStringLiteral("webp"), "image/webp"},
    {QStringLiteral("ico"), "image/x-icon"},
    {QStringLiteral("svg"), "image/svg+xml"}, // as a document only inside a page of ours
    {QStringLiteral("pdf"), "application/pdf"},
    {QStringLiteral("js"), "text/javascript; charset=utf-8"},
    {QStringLiteral("mjs"), "text/javascript; charset=utf-8"},
    {QStringLiteral("css"), "text/css"},
    {QStringLiteral("json"), "application/json"},
    {QStringLiteral("wasm"), "application/wasm"},
    {QStringLiteral("woff"), "font/woff"},
    {QStringLiteral("woff2"), "font/woff2"},
    {QStringLiteral("ttf"), "font/ttf"},
    {QStringLiteral("otf"), "font/otf"},
    {QStringLiteral("mp4"), "video/mp4"},
    {QStringLiteral("m4v"), "video/mp4"},
    {QStringLiteral("webm"), "video/webm"},
    {QStringLiteral("ogv"), "video/ogg"},
    {QStringLiteral("mov"), "video/quicktime"},
    {QStringLiteral("mp3"), "audio/mpeg"},
    {QStringLiteral("wav"), "audio/wav"},
    {QStringLiteral("ogg"), "audio/ogg"},
    {QStringLiteral("oga"), "audio/ogg"},
    {QStringLiteral("m4a"), "audio/mp4"},
    {QStringLiteral("flac"), "audio/flac"},
    {QStringLiteral("aac"), "audio/aac"},
    {QStringLiteral("opus"), "audio/ogg"},
};

QString suffixOf(const QString& name)
{
    return QFileInfo(name).suffix().toLower();
}

bool isSvg(const QString& name)
{
    return suffixOf(name) == u"svg" || suffixOf(name) == u"svgz";
}

QString escaped(const QString& text)
{
    return text.toHtmlEscaped().replace(u'"', QStringLiteral("&quot;"));
}

// The page of ours that shows the SVG picture name (a file of the origin) and says through
// its title whether it could.
QByteArray wrapperPage(const QString& name)
{
    const QString source =
        escaped(QStringLiteral("/") + QString::fromLatin1(QUrl::toPercentEncoding(name)));
    const QString element =
        QStringLiteral(
            "<img src=\"%1\" onload=\"document.title='%2'\" onerror=\"document.title='%3'\">")
            .arg(source, QString::fromUtf16(kPageShown), QString::fromUtf16(kPageFailed));
    return QByteArray("<!DOCTYPE html><html><head><meta charset=\"utf-8\">") + PagePolicyElement() +
           "<style>html,body{margin:0;width:100%;height:100%;background:#fff}"
           "body{display:flex;align-items:center;justify-content:center}"
           "img{max-width:100%;max-height:100%}</style></head><body>" +
           element.toUtf8() + "</body></html>";
}

// A file of no known kind: a page when it looks like one, text when it is text.
bool looksLikeHtml(const QByteArray& head)
{
    const QByteArray start = head.left(1024).trimmed().toLower();
    for (const char* tag : {"<!doctype html", "<html", "<head", "<body", "<script", "<meta",
                            "<title", "<iframe", "<div", "<p>", "<svg", "<img", "<style", "<!--"}) {
        if (start.contains(tag)) {
            return true;
        }
    }
    return false;
}

} // namespace

const QByteArray LibraryPageScheme::kName = "kelvastra";

void LibraryPageScheme::registerScheme()
{
    QWebEngineUrlScheme scheme(kName);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Secure, so that a page counts as a secure context as a local file did; CORS, so that a
    // page's XMLHttpRequest may read the files beside it. No local access: file addresses
    // stay out of reach.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

LibraryPageScheme::LibraryPageScheme(QObject* parent) : QWebEngineUrlSchemeHandler(parent) {}

QUrl LibraryPageScheme::show(const QString& file, bool* reportsByTitle)
{
    const QFileInfo info(file);
    m_file = info.canonicalFilePath();
    m_folder = QFileInfo(m_file).absolutePath();
    // A host name of its own for each file: nothing a page kept in its origin (storage, a
    // cache) is seen by the next one.
    m_host = QStringLiteral("p%1%2")
                 .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'))
                 .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    QUrl address;
    address.setScheme(QString::fromLatin1(kName));
    address.setHost(m_host);
    address.setPath(QStringLiteral("/") + QFileInfo(m_file).fileName());
    *reportsByTitle = isSvg(m_file);
    if (*reportsByTitle) {
        address.setQuery(kWrapped);
    }
    return address;
}

void LibraryPageScheme::clear()
{
    m_host.clear();
    m_folder.clear();
    m_file.clear();
}

bool LibraryPageScheme::safeAsDocument(const QUrl& address)
{
    // By the name the scheme looks up.
    return address.query() == kWrapped || !isSvg(address.path(QUrl::FullyDecoded));
}

void LibraryPageScheme::requestStarted(QWebEngineUrlRequestJob* job)
{
    const QUrl url = job->requestUrl();
    if (m_host.isEmpty() || url.host() != m_host || job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const QString path = url.path(QUrl::FullyDecoded);
    const QString name = path.mid(1);
    if (!path.startsWith(u'/') || name.isEmpty() || name.contains(u'/') || name.contains(u'\\') ||
        name.startsWith(u'.') || name.contains(QChar(0))) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The file itself, or one that really lies in the file's folder (a link is followed to
    // where it leads).
    const QString real = QFileInfo(QDir(m_folder).filePath(name)).canonicalFilePath();
    const QFileInfo target(real);
    if (real.isEmpty() || !target.isFile() ||
        (real != m_file && target.absolutePath() != m_folder)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    if (url.query() == kWrapped) {
        if (real != m_file) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto* page = new QBuffer(job);
        page->setData(wrapperPage(name));
        job->reply("text/html; charset=utf-8", page);
        return;
    }

    auto* file = new QFile(real, job);
    if (!file->open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const QString ext = suffixOf(name);
    QByteArray type = kPassive.value(ext);
    bool page = kHtml.contains(ext);
    if (type.isEmpty() && !page) {
        const QByteArray head = file->peek(4096);
        page = !kText.contains(ext) && looksLikeHtml(head);
        if (!page && (kText.contains(ext) || !head.contains('\0'))) {
            // Text, in whatever encoding it came in.
            file->close();
            const TextFileContent text = ReadTextFile(real);
            auto* buffer = new QBuffer(job);
            buffer->setData("\xEF\xBB\xBF" + text.text.toUtf8());
            job->reply("text/plain; charset=utf-8", buffer);
            return;
        }
        type = page ? QByteArray() : kNotShown;
    }
    if (page) {
        auto* buffer = new QBuffer(job);
        buffer->setData(PageWithPolicy(file->read(kLargestPage)));
        job->reply("text/html; charset=utf-8", buffer);
        return;
    }
    job->reply(type, file);
}
