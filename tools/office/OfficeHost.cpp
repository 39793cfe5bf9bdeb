#include "tools/office/OfficeHost.h"

#include "core/FileInUse.h"
#include "courseware/viewers/OfficeWire.h"
#include "tools/office/OfficeConversion.h"

#include <LibreOfficeKit/LibreOfficeKitEnums.h>
#include <LibreOfficeKit/LibreOfficeKitInit.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>
#include <QTemporaryFile>
#include <QThread>
#include <QUrl>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace {

std::atomic<qint64> g_lastCallback{0}; // ms of the steady clock of LibreOffice's last callback
std::atomic<qint64> g_callbacks{0};    // how many callbacks LibreOffice has made
std::atomic<qint64> g_busySince{0};    // when the request being handled came in; 0 for none

qint64 nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QJsonObject failure(const QString& reason, const QString& detail = QString())
{
    QJsonObject reply{{QStringLiteral("ok"), false}, {QStringLiteral("reason"), reason}};
    if (!detail.isEmpty()) {
        reply.insert(QStringLiteral("detail"), detail);
    }
    return reply;
}

// Posted keys and clicks are handled on LibreOffice's own thread; before a save the document
// must have taken them all, which shows as its callbacks falling quiet.
void settle()
{
    const qint64 start = nowMs();
    while (nowMs() - g_lastCallback.load() < 250 && nowMs() - start < 5000) {
        QThread::msleep(20);
    }
}

// LibreOffice runs a key that moves the cursor or edits (Home, arrows, Ctrl+Z) as a command
// that it queues after the key, while it takes a typed letter at once: a letter typed right
// after such a key (or a click) would land before it. So the next input waits until the
// document says it has done something after the key, or a moment has passed (a key that changed
// nothing).
void awaitCallback(qint64 before)
{
    const qint64 start = nowMs();
    while (g_callbacks.load() == before && nowMs() - start < 200) {
        QThread::msleep(2);
    }
    // What one input does comes in several callbacks: until they fall quiet.
    while (nowMs() - g_lastCallback.load() < 20 && nowMs() - start < 400) {
        QThread::msleep(2);
    }
}

// Why a replaced document could not take the new one's place, in words for the user.
QString writeProblem(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return QStringLiteral("没有写入这个文件夹的权限");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("磁盘空间不足");
    case EROFS:
        return QStringLiteral("文件所在的磁盘是只读的");
    default:
        return QStringLiteral("不能写入文件所在的文件夹(错误%1)").arg(error);
    }
}

} // namespace

bool OfficeHost::start(const QString& program, const QString& profile)
{
    QDir().mkpath(profile);
    m_profileUrl = QUrl::fromLocalFile(profile).toString(QUrl::FullyEncoded);
    const QByteArray url = QUrl::fromLocalFile(profile).toEncoded();
    m_office.reset(lok::lok_cpp_init(program.toLocal8Bit().constData(), url.constData()));
    if (!m_office) {
        return false;
    }
    // Loading and saving report their progress here: a sign that LibreOffice still works.
    m_office->registerCallback(&OfficeHost::officeCallback, nullptr);
    return true;
}

qint64 OfficeHost::stalledMs()
{
    const qint64 since = g_busySince.load();
    return since == 0 ? 0 : nowMs() - qMax(since, g_lastCallback.load());
}

void OfficeHost::leave()
{
    m_documents.clear();
    // LibreOffice 7.4 aborts in a plain exit after destroy(): leave through _exit.
    m_office.reset();
    _exit(0);
}

void OfficeHost::take(const QJsonObject& request)
{
    g_busySince = nowMs();
    QJsonObject reply = handle(request);
    g_busySince = 0;
    reply.insert(QStringLiteral("id"), request.value(QStringLiteral("id")));
    emit answered(OfficeWire::frame(reply));
}

QString OfficeHost::officeError() const
{
    char* text = m_office->getError();
    QString reason = text ? QString::fromUtf8(text).trimmed() : QString();
    if (text) {
        m_office->freeError(text);
    }
    return reason;
}

void OfficeHost::officeCallback(int, const char*, void*)
{
    g_lastCallback = nowMs();
}

void OfficeHost::callback(int type, const char* payload, void* data)
{
    g_lastCallback = nowMs();
    ++g_callbacks;
    auto* caret = static_cast<Caret*>(data);
    {
        const std::lock_guard<std::mutex> guard(caret->lock);
        const QString text = QString::fromUtf8(payload ? payload : "");
        if (type == LOK_CALLBACK_INVALIDATE_VISIBLE_CURSOR) {
            // A JSON object in newer versions, the bare rectangle before.
            const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
            caret->cursor =
                object.isEmpty() ? text : object.value(QStringLiteral("rectangle")).toString();
        } else if (type == LOK_CALLBACK_CELL_CURSOR) {
            caret->cell = text.startsWith(QLatin1String("EMPTY")) ? QString() : text;
        } else if (type == LOK_CALLBACK_TEXT_SELECTION) {
            caret->selection = text;
        } else if (type == LOK_CALLBACK_CURSOR_VISIBLE) {
            caret->cursorVisible = text == QLatin1String("true");
        } else if (type == LOK_CALLBACK_DOCUMENT_SIZE_CHANGED) {
            caret->resized = true;
        } else if (type == LOK_CALLBACK_INVALIDATE_TILES) {
            caret->invalid.append(text);
        } else if (type == LOK_CALLBACK_STATE_CHANGED &&
                   text.startsWith(QLatin1String(".uno:ModifiedStatus="))) {
            caret->differs = text.endsWith(QLatin1String("=true"));
            caret->modified = caret->differs ? 1 : 0;
        }
    }
    // The view repaints once for any number of changes before it asks again.
    if (!caret->announced.exchange(true)) {
        OfficeHost* host = caret->host;
        const int doc = caret->doc;
        QMetaObject::invokeMethod(
            host, [host, doc] { host->announce(doc); }, Qt::QueuedConnection);
    }
}

void OfficeHost::announce(int doc)
{
    const auto found = m_documents.find(doc);
    if (found == m_documents.end()) {
        return;
    }
    Caret& caret = *found->second.caret;
    // Reset first: what comes from now on is told again.
    caret.announced = false;
    QStringList invalid;
    {
        const std::lock_guard<std::mutex> guard(caret.lock);
        invalid = std::exchange(caret.invalid, {});
    }
    QJsonObject event{{QStringLiteral("event"), QStringLiteral("changed")},
                      {QStringLiteral("doc"), doc}};
    // "x, y, width, height[, part]" in twips, or "EMPTY" for all: what the view renders again.
    if (!invalid.isEmpty()) {
        event.insert(QStringLiteral("invalid"), QJsonArray::fromStringList(invalid));
    }
    // A page added or grown by typing: the view lays its pages out anew.
    if (caret.resized.exchange(false)) {
        event.insert(QStringLiteral("parts"),
                     sizeOf(*found->second.document).value(QStringLiteral("parts")));
    }
    // Whether the document differs from its file, as LibreOffice says when it changes.
    if (const int modified = caret.modified.exchange(-1); modified >= 0) {
        event.insert(QStringLiteral("modified"), modified == 1);
    }
    emit answered(OfficeWire::frame(event));
}

QJsonObject OfficeHost::handle(const QJsonObject& m)
{
    const QString op = m.value(QStringLiteral("op")).toString();
    if (op == QLatin1String("open")) {
        return open(m.value(QStringLiteral("path")).toString());
    }
    if (op == QLatin1String("convert")) {
        return OfficeConversion::convert(*m_office, m);
    }
    if (op == QLatin1String("quit")) {
        leave();
    }
    const auto found = m_documents.find(m.value(QStringLiteral("doc")).toInt());
    if (found == m_documents.end()) {
        return failure(QStringLiteral("文档没有打开"));
    }
    lok::Document& doc = *found->second.document;
    if (op == QLatin1String("close")) {
        m_documents.erase(found);
    } else if (op == QLatin1String("key")) {
        g_lastCallback = nowMs();
        const int type = m.value(QStringLiteral("type")).toInt();
        const int character = m.value(QStringLiteral("char")).toInt();
        const qint64 callbacks = g_callbacks.load();
        doc.postKeyEvent(type, character, m.value(QStringLiteral("key")).toInt());
        if (type == LOK_KEYEVENT_KEYINPUT && character == 0) {
            awaitCallback(callbacks);
        }
    } else if (op == QLatin1String("text")) {
        g_lastCallback = nowMs();
        const QString text = m.value(QStringLiteral("text")).toString();
        for (const QChar c : text) {
            doc.postKeyEvent(LOK_KEYEVENT_KEYINPUT, c.unicode(), 0);
            doc.postKeyEvent(LOK_KEYEVENT_KEYUP, c.unicode(), 0);
        }
    } else if (op == QLatin1String("mouse")) {
        g_lastCallback = nowMs();
        const int part = m.value(QStringLiteral("part")).toInt();
        if (doc.getDocumentType() == LOK_DOCTYPE_PRESENTATION && doc.getPart() != part) {
            doc.setPart(part);
        }
        const int type = m.value(QStringLiteral("type")).toInt();
        const qint64 callbacks = g_callbacks.load();
        doc.postMouseEvent(
            type, m.value(QStringLiteral("x")).toInt(), m.value(QStringLiteral("y")).toInt(),
            m.value(QStringLiteral("count")).toInt(1), m.value(QStringLiteral("buttons")).toInt(1),
            m.value(QStringLiteral("modifiers")).toInt(0));
        // A click, too, places the cursor some time after LibreOffice has taken it.
        if (type != LOK_MOUSEEVENT_MOUSEMOVE) {
            awaitCallback(callbacks);
        }
    } else if (op == QLatin1String("command")) {
        g_lastCallback = nowMs();
        doc.postUnoCommand(m.value(QStringLiteral("command")).toString().toUtf8().constData(),
                           nullptr, false);
    } else if (op == QLatin1String("size")) {
        settle();
        return sizeOf(doc);
    } else if (op == QLatin1String("paint")) {
        return paint(doc, m);
    } else if (op == QLatin1String("caret")) {
        // LibreOffice calls back holding its own lock and then takes the caret's: asking it
        // anything while holding the caret's would deadlock.
        const int part = doc.getPart();
        Caret& caret = *found->second.caret;
        const std::lock_guard<std::mutex> guard(caret.lock);
        return {{QStringLiteral("ok"), true},
                {QStringLiteral("part"), part},
                {QStringLiteral("cursor"), caret.cursorVisible ? caret.cursor : QString()},
                {QStringLiteral("cell"), caret.cell},
                {QStringLiteral("selection"), caret.selection}};
    } else if (op == QLatin1String("save")) {
        return save(found->second);
    } else {
        return failure(QStringLiteral("不认识的请求:") + op);
    }
    return {{QStringLiteral("ok"), true}};
}

QJsonObject OfficeHost::open(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QByteArray url = QUrl::fromLocalFile(absolute).toEncoded();
    if (!QFileInfo(absolute).isReadable()) {
        return failure(QStringLiteral("不能读取这个文件,请检查它的权限"));
    }
    // The program's texts are Chinese: so are LibreOffice's, and its locale, which decides how
    // a date or a number shown in the system's own format is written back.
    lok::Document* doc = m_office->documentLoad(url.constData(), "Language=zh-CN");
    if (!doc) {
        return failure(QStringLiteral("LibreOffice不能打开它,文件可能已损坏"), officeError());
    }
    doc->initializeForRendering("{}");
    const int id = ++m_nextId;
    auto caret = std::make_unique<Caret>();
    caret->host = this;
    caret->doc = id;
    doc->registerCallback(&OfficeHost::callback, caret.get());
    firstView(*doc);
    m_documents[id] = Hosted{std::move(caret), std::unique_ptr<lok::Document>(doc), absolute};
    QJsonObject reply = sizeOf(*doc);
    reply.insert(QStringLiteral("doc"), id);
    reply.insert(QStringLiteral("type"), doc->getDocumentType());
    reply.insert(QStringLiteral("modified"), false);
    return reply;
}

void OfficeHost::firstView(lok::Document& doc)
{
    if (doc.getDocumentType() != LOK_DOCTYPE_SPREADSHEET) {
        return;
    }
    // The sheet the file says is active, made the one the view paints; then A1 and the
    // cursor there, not where the author last scrolled to (far to the right, LibreOffice paints
    // nothing but grey there).
    doc.setPart(doc.getPart());
    const qint64 callbacks = g_callbacks.load();
    doc.postUnoCommand(".uno:GoToStart", nullptr, false);
    awaitCallback(callbacks);
}

QString OfficeHost::inUse(const QString& path) const
{
    const QString inUse = QStringLiteral("文件正被另一台电脑或程序使用,请稍后再保存");
    int error = 0;
    if (FileInUse::lockedByOther(QFile::encodeName(path), &error)) {
        return inUse;
    }
    // LibreOffice keeps an owner file of its own for the document it shows here:
    // "name,user,host,time,profile;". One of this computer's helpers (a crashed one included)
    // does not count; another computer's, another profile's or Word's does.
    for (const QString& owner : FileInUse::ownerFilesBeside(path)) {
        QFile file(owner);
        if (!QFileInfo(owner).fileName().startsWith(QStringLiteral(".~lock.")) ||
            !file.open(QIODevice::ReadOnly)) {
            return inUse;
        }
        const QStringList fields = QString::fromUtf8(file.read(4096)).trimmed().split(u',');
        QString profile = fields.value(4);
        if (profile.endsWith(u';')) {
            profile.chop(1);
        }
        if (fields.value(2) != QHostInfo::localHostName() || profile != m_profileUrl) {
            return inUse;
        }
    }
    return {};
}

QJsonObject OfficeHost::save(Hosted& hosted)
{
    settle();
    // A link to the document stays a link: the file it leads to is replaced.
    const QString canonical = QFileInfo(hosted.path).canonicalFilePath();
    const QString path = canonical.isEmpty() ? hosted.path : canonical;
    const QFileInfo info(path);
    if (const QString problem = inUse(path); !problem.isEmpty()) {
        return failure(problem);
    }
    // LibreOffice writes a new file beside the document, which then takes the document's
    // place: a save cut short (a full disk, the program's end) leaves the document as it was,
    // and its new file behind, which a later save here takes away.
    const QDateTime dayAgo = QDateTime::currentDateTime().addDays(-1);
    for (const QFileInfo& left :
         info.dir().entryInfoList({QStringLiteral(".~kelvastra-*")}, QDir::Files | QDir::Hidden)) {
        if (left.lastModified() < dayAgo) {
            QFile::remove(left.absoluteFilePath());
        }
    }
    QTemporaryFile written(
        info.dir().filePath(QStringLiteral(".~kelvastra-XXXXXX.") + info.suffix()));
    if (!written.open()) {
        return failure(writeProblem(EACCES), written.errorString());
    }
    written.close();
    const QString format = info.suffix().toLower();
    const QByteArray url = QUrl::fromLocalFile(written.fileName()).toEncoded();
    if (!hosted.document->saveAs(url.constData(), format.toUtf8().constData(), nullptr)) {
        return failure(QStringLiteral("LibreOffice不能保存这个文档"), officeError());
    }
    QFile::setPermissions(written.fileName(), QFile::permissions(path));
    const QByteArray from = QFile::encodeName(written.fileName());
    const QByteArray to = QFile::encodeName(path);
    // On the disk before it takes the document's name.
    if (const int fd = ::open(from.constData(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    if (std::rename(from.constData(), to.constData()) != 0) {
        const int error = errno;
        return failure(writeProblem(error), QString::fromLocal8Bit(std::strerror(error)));
    }
    written.setAutoRemove(false); // it is the document now
    // LibreOffice saved a copy: its document is the file again only when told, and then
    // until it says so: it tells a state only when it differs from the one it told last, and
    // a key typed before it has told this one would be heard as no change at all.
    if (hosted.caret->differs.load()) {
        hosted.document->postUnoCommand(
            ".uno:Modified", R"({"Modified":{"type":"boolean","value":"false"}})", false);
        const qint64 start = nowMs();
        while (hosted.caret->differs.load() && nowMs() - start < 2000) {
            QThread::msleep(5);
        }
    }
    return {{QStringLiteral("ok"), true}, {QStringLiteral("modified"), false}};
}

// Slides are shown one below another: each part's size, in twips.
QJsonObject OfficeHost::sizeOf(lok::Document& doc)
{
    QJsonArray parts;
    const int count = doc.getDocumentType() == LOK_DOCTYPE_PRESENTATION ? doc.getParts() : 1;
    const int current = doc.getPart();
    for (int part = 0; part < count; ++part) {
        if (count > 1) {
            doc.setPart(part);
        }
        long width = 0;
        long height = 0;
        doc.getDocumentSize(&width, &height);
        parts.append(QJsonArray{qint64(width), qint64(height)});
    }
    if (count > 1) {
        doc.setPart(current);
    }
    return {{QStringLiteral("ok"), true}, {QStringLiteral("parts"), parts}};
}

QJsonObject OfficeHost::paint(lok::Document& doc, const QJsonObject& m)
{
    const int pw = m.value(QStringLiteral("pw")).toInt();
    const int ph = m.value(QStringLiteral("ph")).toInt();
    const QString key = m.value(QStringLiteral("shm")).toString();
    if (!m_memory || m_memory->nativeKey() != key) {
        m_memory = std::make_unique<QSharedMemory>();
        m_memory->setNativeKey(key);
        if (!m_memory->attach()) {
            const QString reason = m_memory->errorString();
            m_memory.reset();
            return failure(QStringLiteral("不能取得画面的共享内存"), reason);
        }
    }
    if (pw <= 0 || ph <= 0 || qint64(pw) * ph * 4 > m_memory->size()) {
        return failure(QStringLiteral("图块太大"));
    }
    const int part = m.value(QStringLiteral("part")).toInt();
    if (doc.getDocumentType() == LOK_DOCTYPE_PRESENTATION && doc.getPart() != part) {
        doc.setPart(part);
    }
    m_memory->lock();
    // LibreOffice leaves what it does not paint (around a page, an empty cell) as it finds it:
    // cleared, not the strip painted before, of this document or the last.
    std::memset(m_memory->data(), 0, size_t(pw) * size_t(ph) * 4);
    doc.paintTile(static_cast<unsigned char*>(m_memory->data()), pw, ph,
                  m.value(QStringLiteral("x")).toInt(), m.value(QStringLiteral("y")).toInt(),
                  m.value(QStringLiteral("w")).toInt(), m.value(QStringLiteral("h")).toInt());
    m_memory->unlock();
    return {{QStringLiteral("ok"), true}};
}
