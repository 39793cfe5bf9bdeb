// kelvastra-office: hosts LibreOfficeKit for the viewers, in a process of its own so that a
// crash or a hang inside LibreOffice never takes the program down. It listens on the local
// socket named by its first argument and serves one connection, the viewer module's, for all
// its views; it ends when that connection closes. Tiles go back through shared memory that
// the module makes.
//
//   kelvastra-office SOCKET PROFILE_FOLDER [LIBREOFFICE_PROGRAM_FOLDER]

#define LOK_USE_UNSTABLE_API
#include "courseware/viewers/OfficeWire.h"

#include <LibreOfficeKit/LibreOfficeKit.hxx>
#include <LibreOfficeKit/LibreOfficeKitEnums.h>
#include <LibreOfficeKit/LibreOfficeKitInit.h>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSharedMemory>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace {

std::atomic<qint64> g_lastCallback{0}; // ms since the epoch of LibreOffice's last callback
std::atomic<qint64> g_callbacks{0};    // how many callbacks LibreOffice has made

qint64 nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

class OfficeHost final : public QObject
{
public:
    OfficeHost(lok::Office* office) : m_office(office) {}

    void serve(QLocalSocket* socket)
    {
        m_socket = socket;
        connect(socket, &QLocalSocket::readyRead, this, [this] {
            m_buffer += m_socket->readAll();
            while (const auto message = OfficeWire::take(m_buffer)) {
                QJsonObject reply = handle(*message);
                reply.insert(QStringLiteral("id"), message->value(QStringLiteral("id")));
                m_socket->write(OfficeWire::frame(reply));
            }
        });
        connect(socket, &QLocalSocket::disconnected, this, [this] { leave(); });
    }

    // LibreOffice 7.4 aborts in a plain exit after destroy(): leave through _exit.
    [[noreturn]] void leave()
    {
        m_documents.clear();
        delete m_office;
        _exit(0);
    }

private:
    // Where LibreOffice shows the cursor and the selection, as it last said (on its own
    // thread), in twips of the current part.
    struct Caret
    {
        OfficeHost* host;
        int doc;
        std::mutex lock;
        QString cursor;
        QString selection;
        bool cursorVisible = true;
        std::atomic<bool> announced{false};
        std::atomic<bool> resized{false}; // the pages' sizes changed since last told
        QStringList invalid;              // the areas painted anew since last told
    };

    struct Hosted
    {
        // The caret outlives the document, whose callbacks may come until it is gone.
        std::unique_ptr<Caret> caret;
        std::unique_ptr<lok::Document> document;
        QString path;
    };

    static QJsonObject failure(const QString& reason)
    {
        return {{QStringLiteral("ok"), false}, {QStringLiteral("reason"), reason}};
    }

    QString officeError() const
    {
        char* text = m_office->getError();
        QString reason = text ? QString::fromUtf8(text).trimmed() : QString();
        if (text) {
            m_office->freeError(text);
        }
        return reason.isEmpty() ? QStringLiteral("LibreOffice没有说明原因") : reason;
    }

    // Posted keys and clicks are handled on LibreOffice's own thread; before a save the
    // document must have taken them all, which shows as its callbacks falling quiet.
    static void settle()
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
    static void awaitCallback(qint64 before)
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

    static void callback(int type, const char* payload, void* data)
    {
        g_lastCallback = nowMs();
        ++g_callbacks;
        auto* caret = static_cast<Caret*>(data);
        {
            const std::lock_guard<std::mutex> guard(caret->lock);
            const QString text = QString::fromUtf8(payload ? payload : "");
            if (type == LOK_CALLBACK_INVALIDATE_VISIBLE_CURSOR ||
                type == LOK_CALLBACK_CELL_CURSOR) {
                // A JSON object in newer versions, the bare rectangle before.
                const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
                caret->cursor =
                    object.isEmpty() ? text : object.value(QStringLiteral("rectangle")).toString();
            } else if (type == LOK_CALLBACK_TEXT_SELECTION) {
                caret->selection = text;
            } else if (type == LOK_CALLBACK_CURSOR_VISIBLE) {
                caret->cursorVisible = text == QLatin1String("true");
            } else if (type == LOK_CALLBACK_DOCUMENT_SIZE_CHANGED) {
                caret->resized = true;
            } else if (type == LOK_CALLBACK_INVALIDATE_TILES) {
                caret->invalid.append(text);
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

    void announce(int doc)
    {
        const auto found = m_documents.find(doc);
        if (found == m_documents.end() || !m_socket) {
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
        m_socket->write(OfficeWire::frame(event));
    }

    QJsonObject handle(const QJsonObject& m)
    {
        const QString op = m.value(QStringLiteral("op")).toString();
        if (op == QLatin1String("open")) {
            return open(m.value(QStringLiteral("path")).toString());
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
            doc.postMouseEvent(type, m.value(QStringLiteral("x")).toInt(),
                               m.value(QStringLiteral("y")).toInt(),
                               m.value(QStringLiteral("count")).toInt(1),
                               m.value(QStringLiteral("buttons")).toInt(1),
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
                    {QStringLiteral("selection"), caret.selection}};
        } else if (op == QLatin1String("save")) {
            settle();
            const QString& path = found->second.path;
            const QString format = QFileInfo(path).suffix().toLower();
            const QByteArray url = QUrl::fromLocalFile(path).toEncoded();
            if (!doc.saveAs(url.constData(), format.toUtf8().constData(), nullptr)) {
                return failure(officeError());
            }
        } else {
            return failure(QStringLiteral("不认识的请求:") + op);
        }
        return {{QStringLiteral("ok"), true}};
    }

    QJsonObject open(const QString& path)
    {
        const QByteArray url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded();
        lok::Document* doc = m_office->documentLoad(url.constData(), "Language=zh-CN");
        if (!doc) {
            return failure(officeError());
        }
        doc->initializeForRendering("{}");
        const int id = ++m_nextId;
        auto caret = std::make_unique<Caret>();
        caret->host = this;
        caret->doc = id;
        doc->registerCallback(&OfficeHost::callback, caret.get());
        m_documents[id] = Hosted{std::move(caret), std::unique_ptr<lok::Document>(doc),
                                 QFileInfo(path).absoluteFilePath()};
        QJsonObject reply = sizeOf(*doc);
        reply.insert(QStringLiteral("doc"), id);
        reply.insert(QStringLiteral("type"), doc->getDocumentType());
        return reply;
    }

    // Slides are shown one below another: each part's size, in twips.
    static QJsonObject sizeOf(lok::Document& doc)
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

    QJsonObject paint(lok::Document& doc, const QJsonObject& m)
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
                return failure(reason);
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
        doc.paintTile(static_cast<unsigned char*>(m_memory->data()), pw, ph,
                      m.value(QStringLiteral("x")).toInt(), m.value(QStringLiteral("y")).toInt(),
                      m.value(QStringLiteral("w")).toInt(), m.value(QStringLiteral("h")).toInt());
        m_memory->unlock();
        return {{QStringLiteral("ok"), true}};
    }

    lok::Office* m_office;
    QLocalSocket* m_socket = nullptr;
    QByteArray m_buffer;
    std::map<int, Hosted> m_documents;
    int m_nextId = 0;
    std::unique_ptr<QSharedMemory> m_memory;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        fprintf(stderr, "usage: kelvastra-office SOCKET PROFILE_FOLDER [PROGRAM_FOLDER]\n");
        return 2;
    }
    const QString program =
        args.size() > 3 ? args.at(3) : QStringLiteral("/usr/lib/libreoffice/program");
    QDir().mkpath(args.at(2));
    const QByteArray profile = QUrl::fromLocalFile(args.at(2)).toEncoded();
    lok::Office* office = lok::lok_cpp_init(program.toLocal8Bit().constData(), profile.constData());
    if (!office) {
        fprintf(stderr, "LibreOfficeKit did not start\n");
        _exit(3);
    }
    OfficeHost host(office);
    QLocalServer server;
    QLocalServer::removeServer(args.at(1));
    if (!server.listen(args.at(1))) {
        fprintf(stderr, "cannot listen: %s\n", qPrintable(server.errorString()));
        host.leave();
    }
    QObject::connect(&server, &QLocalServer::newConnection, &server, [&] {
        QLocalSocket* socket = server.nextPendingConnection();
        server.close(); // one module, one connection
        host.serve(socket);
    });
    // The module connects once the helper says it listens.
    fprintf(stdout, "ready\n");
    fflush(stdout);
    app.exec();
    host.leave();
}
