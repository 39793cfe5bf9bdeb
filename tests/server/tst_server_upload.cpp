/*
 * Drives the upload routes over real HTTP and checks what the library holds afterwards: the rows,
 * the stored files and the parts left in the state folder. A Served fixture sets up a library,
 * starts a server over it and sends a page's requests through call(), on which begin(), chunk()
 * and finish() build; upload() runs the three in that order. The id answered by begin ties the
 * later requests to one upload. Served reads the database and folders directly, so the checks do
 * not rest on the server's answers alone. The program is also the serving process that one test
 * starts and kills, which is why it has a main() of its own.
 */
#include "core/PasswordHash.h"
#include "server/AuthRoutes.h"
#include "server/KelvastraServer.h"
#include "server/UploadRoutes.h"
#include "storage/ContentTable.h"
#include "storage/DatabaseConnection.h"
#include "storage/SharedState.h"
#include "support/HeaderAuth.h"
#include "support/ServedProcess.h"
#include "support/ServerTestLibrary.h"
#include "support/TestWorld.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

namespace {

// The expected rows spell the teacher out as 王老师, so teacher() has to give that same name or the
// comparisons of items() fail.
const QString kTeacher = HeaderAuth::teacher();
const QString kStudent = HeaderAuth::student();
const QString kAdmin = HeaderAuth::admin();

// What came back from one request. The status stays 0 when no HTTP answer arrived, and json is
// empty when the body was no JSON object, so a lost connection fails a status comparison instead
// of passing for a refusal.
struct Http
{
    int status = 0;
    QJsonObject json;
};

// A server of the test's own on the loopback over a library of its own, with the uploads'
// routes, sent to as the browser's page would send.
class Served
{
public:
    // Who sends: named by the test's header, or the server's own logins and sessions.
    enum class Senders
    {
        // restart() gives the server a HeaderAuth, and X-Test-User says who sends.
        ByHeader,
        // restart() adds AuthRoutes and sets no HeaderAuth, so a test has to log in through
        // /api/login before it can upload.
        Sessions,
    };

    // The order matters: the library is made first, since the database path and attachment folder
    // read from Shared() below go into the options, and restart() builds the server from those
    // options. The state folder lies in the same world, so a later restart() finds the parts of
    // the server before it.
    explicit Served(qint64 uploadLimit = 64ll << 20, Senders by = Senders::ByHeader) : senders(by)
    {
        world.makeLibrary();
        Shared().CurrentUserName = kTeacher;
        CurrentDb();
        attachments = Shared().AttachmentFolder;
        options = LibraryServerOptions(Shared().DatabasePath, attachments,
                                       world.path(QStringLiteral("state")), 2);
        options.uploadLimitBytes = uploadLimit;
        restart();
    }

    // A new server over the same library and state folder, as after the old one ended.
    void restart()
    {
        // Ends the old server before the new one is built. With the assignment alone, make_unique
        // would run first and two servers would exist over one library and state folder for a
        // moment.
        server.reset();
        server = std::make_unique<KelvastraServer>(options);
        if (senders == Senders::Sessions) {
            server->add(std::make_unique<AuthRoutes>());
        } else {
            // The auth and the routes go in before start(), so no request can reach a server that
            // lacks them.
            server->setAuth(std::make_unique<HeaderAuth>());
        }
        server->add(std::make_unique<UploadRoutes>());
        const Result<> started = server->start();
        QVERIFY2(started.ok(), qPrintable(started.error()));
    }

    // Sends one request and waits for its answer, up to 60 seconds, in an event loop of the spy's,
    // so a test reads as a plain sequence of steps. The path may carry a query.
    Http call(const QByteArray& verb, const QString& path, const QByteArray& body,
              const QString& user = kTeacher, bool withToken = true)
    {
        // A port in target diverts every helper built on call() to another process, without the
        // tests having to address it themselves.
        const quint16 port = target != 0 ? target : server->mainPort();
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
        request.setRawHeader("X-Test-User", user.toUtf8());
        if (withToken) {
            request.setRawHeader("X-CSRF-Token", HeaderAuth::token(user).toUtf8());
        }
        // A chunk goes as raw bytes; the other verbs are labelled JSON, also a DELETE with its
        // empty body.
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          verb == "PUT" ? "application/octet-stream" : "application/json");
        // Set last on purpose: setRawHeader replaces a header of the same name, so an entry here
        // wins over the sender, token or content type set above.
        for (const auto& [name, value] : headers) {
            request.setRawHeader(name, value);
        }
        QNetworkReply* reply = nam.sendCustomRequest(request, verb, body);
        QSignalSpy done(reply, &QNetworkReply::finished);
        // A reply that has already finished emits no further signal, and waiting for one would use
        // up the whole minute.
        if (!reply->isFinished()) {
            done.wait(60000);
        }
        Http answer;
        // Without an HTTP answer the attribute is an invalid QVariant, which toInt() turns into 0.
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.json = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        return answer;
    }
    // Declares an upload; on 201 the answer's "upload" holds the id for the chunks and the finish.
    // The title is left empty, so the server picks the one recorded: 导入文本 for kind 2 in the rows
    // expected below.
    Http begin(const QString& name, qint64 size, int kind = 2, const QString& user = kTeacher,
               bool withToken = true)
    {
        const QJsonObject body{{QStringLiteral("name"), name},
                               {QStringLiteral("size"), size},
                               {QStringLiteral("kind"), kind},
                               {QStringLiteral("title"), QString()}};
        return call("POST", QStringLiteral("/api/uploads"), QJsonDocument(body).toJson(), user,
                    withToken);
    }
    // The offset travels in the query and the body is nothing but the chunk's bytes, so no
    // encoding stands between the test's bytes and the part.
    Http chunk(const QString& id, qint64 offset, const QByteArray& bytes,
               const QString& user = kTeacher, bool withToken = true)
    {
        return call("PUT", QStringLiteral("/api/uploads/%1?offset=%2").arg(id).arg(offset), bytes,
                    user, withToken);
    }
    // Asks for the import. With "ask", a name already taken in the folder is answered by 409 and a
    // "duplicate" object; the test then finishes the same id again with "overwrite", or with
    // "rename" and a newName.
    Http finish(const QString& id, const QString& folder = {},
                const QString& duplicate = QStringLiteral("ask"), const QString& newName = {},
                const QString& user = kTeacher, bool withToken = true)
    {
        const QJsonObject body{{QStringLiteral("folder"), folder},
                               {QStringLiteral("duplicate"), duplicate},
                               {QStringLiteral("newName"), newName}};
        return call("POST", QStringLiteral("/api/uploads/%1/finish").arg(id),
                    QJsonDocument(body).toJson(), user, withToken);
    }
    // Begins, sends in chunks of `chunk` bytes and finishes; the finish's answer.
    Http upload(const QString& name, const QByteArray& bytes, const QString& folder = {},
                qsizetype chunkSize = 1 << 20)
    {
        const Http begun = begin(name, bytes.size());
        // The first answer that is not a success is handed back at once, so the caller's status
        // may be that of the begin, a chunk or the finish.
        if (begun.status != 201) {
            return begun;
        }
        const QString id = begun.json.value(QStringLiteral("upload")).toString();
        // For 2,500,000 bytes and the default chunk size the offsets are 0, 1048576 and 2097152,
        // and mid() cuts the last chunk short at 402,848 bytes. Empty content sends no chunk and
        // goes straight to the finish.
        for (qsizetype at = 0; at < bytes.size(); at += chunkSize) {
            const Http sent = chunk(id, at, bytes.mid(at, chunkSize));
            if (sent.status != 200) {
                return sent;
            }
        }
        // Kept before the finish, so that a test can go on with the upload after a 409. A begin or
        // chunk that fails leaves the former id here.
        lastId = id;
        return finish(id, folder);
    }

    // Every item as "FileName|FolderName|kind|title|user=bytes of its stored file", sorted.
    QStringList items()
    {
        QStringList out;
        for (Recordset rs =
                 CurrentDb().OpenRecordset(QStringLiteral("SELECT * FROM tblAttachment"));
             !rs.Eof(); rs.MoveNext()) {
            // The two are joined without a separator, so the attachment folder has to end in one.
            QFile f(attachments + rs.Fields(QStringLiteral("SaveFileName")).toString());
            out << QStringLiteral("%1|%2|%3|%4|%5=")
                           .arg(rs.Fields(QStringLiteral("FileName")).toString(),
                                rs.Fields(QStringLiteral("FolderName")).toString(),
                                rs.Fields(QStringLiteral("tblFileKind")).toString(),
                                rs.Fields(QStringLiteral("title")).toString(),
                                rs.Fields(QStringLiteral("CurrentUser")).toString()) +
                       QString::fromUtf8(f.open(QIODevice::ReadOnly) ? f.readAll() : "<none>");
        }
        // The query sets no order, so sorting is what makes the list comparable.
        out.sort();
        return out;
    }
    // QDir::Hidden is needed for names starting with a dot, which entryList() would otherwise pass
    // over; a stray file of that sort has to count too.
    QStringList stored() const { return QDir(attachments).entryList(QDir::Files | QDir::Hidden); }
    // The unfinished uploads as they lie on disk, whatever the server knows of them. A folder that
    // does not exist gives an empty list.
    QStringList parts() const
    {
        return QDir(options.stateFolder + QStringLiteral("/uploads"))
            .entryList(QDir::Files | QDir::Hidden);
    }

    // Members are destroyed in reverse order, so standing first keeps the world alive until the
    // server and the network manager are gone.
    TestWorld world;
    ServerOptions options;
    QString attachments;
    Senders senders;
    std::unique_ptr<KelvastraServer> server;
    quint16 target = 0;                           // another server's port to send to instead
    QList<QPair<QByteArray, QByteArray>> headers; // sent with every request besides
    QNetworkAccessManager nam;
    // Set by upload() alone; a test that calls begin() itself has to keep the id.
    QString lastId;
};

} // namespace

// Qt Test runs a slot once for each row of the function with the same name and _data. Each run
// builds a Served of its own, so no row sees the uploads of another and the order of the slots
// does not matter.
class tst_ServerUpload : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aFileInChunksLandsByteExactWithItsRow_data();
    void aFileInChunksLandsByteExactWithItsRow();
    void refusedUploadsRecordNothing_data();
    void refusedUploadsRecordNothing();
    void aDuplicateIsAskedThenOverwriteAndRenameBothWork();
    void onlyATeacherWithTheSessionsTokenMayUpload_data();
    void onlyATeacherWithTheSessionsTokenMayUpload();
    void anUnfinishedPartIsRemovedWhenTheServerStartsAgain();
    void aPageClosedDuringTheImportLeavesTheServerWhole();
    void inARealSessionOnlyOurOwnPageWithItsTokenUploads_data();
    void inARealSessionOnlyOurOwnPageWithItsTokenUploads();
};

void tst_ServerUpload::aFileInChunksLandsByteExactWithItsRow_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("recordedFolder");
    QTest::newRow("the page's folder")
        << QStringLiteral("物理/光学") << QStringLiteral("物理/光学");
    // An upload finished without a folder is recorded under 网页上传.
    QTest::newRow("no folder given") << QString() << QStringLiteral("网页上传");
}

void tst_ServerUpload::aFileInChunksLandsByteExactWithItsRow()
{
    QFETCH(const QString, folder);
    QFETCH(const QString, recordedFolder);
    Served s;
    // Three chunks, the last a short one; every byte value, and a Chinese text to be found.
    QByteArray bytes = QStringLiteral("凸透镜成像的规律 ").toUtf8();
    // Stops at 2,098,152 bytes or just above. Cut at 1 MiB, that makes two full chunks and a third
    // of 1000 bytes and a little more. The cuts go by bytes, so they may fall inside a Chinese
    // character.
    while (bytes.size() < 2 * (1 << 20) + 1000) {
        bytes += QStringLiteral("焦距与像距 %1\n").arg(bytes.size()).toUtf8();
    }
    const QString name = QStringLiteral("凸透镜 成像(讲义).txt");
    const Http done = s.upload(name, bytes, folder);
    QCOMPARE(done.status, 200);
    const QString id = done.json.value(QStringLiteral("id")).toString();
    // The id answered is also the name of the stored file, and the same id finds the text further
    // down.
    QCOMPARE(s.stored(), QStringList{id});
    QCOMPARE(s.items(),
             QStringList{QStringLiteral("%1|%2|2|导入文本|王老师=").arg(name, recordedFolder) +
                         QString::fromUtf8(bytes)});
    QVERIFY2(s.parts().isEmpty(), qPrintable(s.parts().join(u' ')));
    // A finished upload is forgotten: finishing it again finds nothing, rather than importing the
    // file twice.
    QCOMPARE(s.finish(s.lastId).status, 404);
    // Its text is read, as the desktop's reader reads an import's.
    QTRY_VERIFY_WITH_TIMEOUT(
        ContentTable::textOf(CurrentDb(), id).startsWith(QStringLiteral("凸透镜成像的规律")),
        30000);
}

// Each step: "begin NAME SIZE KIND", "chunk OFFSET LENGTH", "finish"; then the status expected.
void tst_ServerUpload::refusedUploadsRecordNothing_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("statuses");
    // After 100 bytes the next chunk has to start at 100. The one at 150 is refused, 100 of 300
    // bytes stay received, and so the finish is a conflict as well.
    QTest::newRow("a gap") << QStringList{"begin a.txt 300 2", "chunk 0 100", "chunk 150 150",
                                          "finish"}
                           << QList<int>{201, 200, 409, 409};
    // 9437184 is 9 MiB, below the 16 MiB this test allows, so the begin passes and the chunk, one
    // byte over 8 MiB, is what gets refused. Nothing was received, hence 409 for the finish.
    QTest::newRow("a chunk over 8 MiB")
        << QStringList{"begin v.mp4 9437184 4", "chunk 0 8388609", "finish"}
        << QList<int>{201, 413, 409};
    // Both late chunks would end at byte 101 of 100. The second starts at 0, and even so it is not
    // taken for a chunk sent again.
    QTest::newRow("past the size declared")
        << QStringList{"begin a.txt 100 2", "chunk 0 100", "chunk 100 1", "chunk 0 101"}
        << QList<int>{201, 200, 413, 413};
    // One byte more than 16 MiB, refused at the begin, before a single byte is sent.
    QTest::newRow("larger than the server takes")
        << QStringList{"begin v.mp4 16777217 4"} << QList<int>{413};
    // The largest qint64: a check that added anything to it would overflow, so this row guards how
    // the limits are compared.
    QTest::newRow("a size no disk holds")
        << QStringList{"begin v.mp4 9223372036854775807 4"} << QList<int>{413};
    // Offset plus length overflows a qint64 here, and the answer still has to be 413 and not a
    // chunk accepted through a wrapped sum.
    QTest::newRow("an offset no file reaches")
        << QStringList{"begin a.txt 10 2", "chunk 9223372036854775807 1", "finish"}
        << QList<int>{201, 413, 409};
    QTest::newRow("not the kind's type") << QStringList{"begin a.txt 10 3"} << QList<int>{400};
    QTest::newRow("a program under any file")
        << QStringList{"begin setup.exe 10 1"} << QList<int>{400};
    QTest::newRow("a name reaching into a folder")
        << QStringList{"begin ../a.txt 10 2"} << QList<int>{400};
    QTest::newRow("an offset that is no number")
        << QStringList{"begin a.txt 10 2", "chunk x 10"} << QList<int>{201, 400};
}

void tst_ServerUpload::refusedUploadsRecordNothing()
{
    QFETCH(const QStringList, steps);
    QFETCH(const QList<int>, statuses);
    // A limit of 16 MiB, on which the sizes in the table are built.
    Served s(16ll << 20);
    QString id;
    // Steps are split at spaces, so a file name in the table cannot contain one. A chunk or finish
    // belongs to the latest begin.
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QStringList w = steps.at(i).split(u' ');
        Http answer;
        if (w.at(0) == QLatin1String("begin")) {
            answer = s.begin(w.at(1), w.at(2).toLongLong(), w.at(3).toInt());
            id = answer.json.value(QStringLiteral("upload")).toString();
        } else if (w.at(0) == QLatin1String("chunk")) {
            // toLongLong() would turn "x" into 0, a valid offset, so this step writes its query by
            // hand; the length given in the table goes unused.
            answer = w.at(1) == QLatin1String("x")
                         ? s.call("PUT", QStringLiteral("/api/uploads/%1?offset=x").arg(id), "a")
                         : s.chunk(id, w.at(1).toLongLong(), QByteArray(w.at(2).toInt(), 'x'));
        } else {
            answer = s.finish(id);
        }
        QVERIFY2(answer.status == statuses.at(i),
                 qPrintable(QStringLiteral("%1: %2 %3")
                                .arg(steps.at(i))
                                .arg(answer.status)
                                .arg(answer.json.value(QStringLiteral("error")).toString())));
        // A refusal has to carry a text for the page to show.
        if (answer.status >= 400) {
            QVERIFY(!answer.json.value(QStringLiteral("error")).toString().isEmpty());
        }
    }
    // parts() is not asked here, since an upload that was begun and never completed may still have
    // its part.
    QCOMPARE(s.items(), QStringList());
    QCOMPARE(s.stored(), QStringList());
}

void tst_ServerUpload::aDuplicateIsAskedThenOverwriteAndRenameBothWork()
{
    Served s;
    const QString name = QStringLiteral("讲义.txt");
    const QString folder = QStringLiteral("物理");
    QCOMPARE(s.upload(name, "v1", folder).status, 200);
    // The stored name of v1, kept to see below that the overwrite removes that very file.
    const QString firstStored = s.stored().value(0);

    // The same name from the same folder: the page is asked, the part kept.
    const Http asked = s.upload(name, "v2", folder);
    QCOMPARE(asked.status, 409);
    const QJsonObject question = asked.json.value(QStringLiteral("duplicate")).toObject();
    QCOMPARE(question.value(QStringLiteral("fileName")).toString(), name);
    QCOMPARE(question.value(QStringLiteral("sourceName")).toString(), name);
    QCOMPARE(question.value(QStringLiteral("extension")).toString(), QStringLiteral("txt"));
    QCOMPARE(question.value(QStringLiteral("round")).toInt(), 1);
    // As the part stays, the answer to the question needs just another finish and not the bytes
    // again.
    QCOMPARE(s.parts().size(), 1);
    const QString second = s.lastId;
    // A new name with a slash is refused without harm to the upload, which the next line finishes.
    // That name comes without an extension, and the item is listed as 讲义2.txt.
    QCOMPARE(s.finish(second, folder, QStringLiteral("rename"), QStringLiteral("a/b")).status, 400);
    QCOMPARE(s.finish(second, folder, QStringLiteral("rename"), QStringLiteral("讲义2")).status,
             200);

    // A new name that is taken too is asked about again.
    QCOMPARE(s.upload(name, "v3", folder).status, 409);
    const Http again =
        s.finish(s.lastId, folder, QStringLiteral("rename"), QStringLiteral("讲义2"));
    QCOMPARE(again.status, 409);
    const QJsonObject secondRound = again.json.value(QStringLiteral("duplicate")).toObject();
    QCOMPARE(secondRound.value(QStringLiteral("fileName")).toString(), QStringLiteral("讲义2.txt"));
    // The round counts the questions put for one upload: 1 for its own name, 2 after a rename that
    // met another item.
    QCOMPARE(secondRound.value(QStringLiteral("round")).toInt(), 2);
    // Overwrite goes back to the upload's own name, not to the rename tried before: v3 lands in
    // 讲义.txt, while 讲义2.txt keeps v2.
    QCOMPARE(s.finish(s.lastId, folder, QStringLiteral("overwrite")).status, 200);

    // In sorted order the dot (U+002E) comes before the digit 2 (U+0032), so 讲义.txt stands first.
    QCOMPARE(s.items(), (QStringList{QStringLiteral("讲义.txt|物理|2|导入文本|王老师=v3"),
                                     QStringLiteral("讲义2.txt|物理|2|导入文本|王老师=v2")}));
    QVERIFY2(!s.stored().contains(firstStored), "the overwritten file goes");
    QCOMPARE(s.stored().size(), 2);
    QVERIFY(s.parts().isEmpty());
    // Another folder is another item.
    QCOMPARE(s.upload(name, "v4", QStringLiteral("化学")).status, 200);
    QCOMPARE(s.items().size(), 3);

    // Skipped when asked: the part goes and nothing changes.
    QCOMPARE(s.upload(name, "v5", folder).status, 409);
    QCOMPARE(s.parts().size(), 1);
    QCOMPARE(s.call("DELETE", QStringLiteral("/api/uploads/") + s.lastId, {}).status, 200);
    QCOMPARE(s.parts(), QStringList());
    // Once cancelled, the id is gone, and even "overwrite" cannot bring the upload back.
    QCOMPARE(s.finish(s.lastId, folder, QStringLiteral("overwrite")).status, 404);
    QCOMPARE(s.items().size(), 3);
}

void tst_ServerUpload::onlyATeacherWithTheSessionsTokenMayUpload_data()
{
    // The status is the one for beginning an upload; the test derives from it what the later
    // routes must answer.
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("withToken");
    QTest::addColumn<int>("status");
    QTest::newRow("a student") << kStudent << true << 403;
    QTest::newRow("nobody logged in") << QStringLiteral("陌生人") << true << 401;
    QTest::newRow("a teacher's forged request without the token") << kTeacher << false << 403;
    QTest::newRow("a super administrator") << kAdmin << true << 201;
}

void tst_ServerUpload::onlyATeacherWithTheSessionsTokenMayUpload()
{
    QFETCH(const QString, user);
    QFETCH(const bool, withToken);
    QFETCH(const int, status);
    Served s;
    QCOMPARE(s.begin(QStringLiteral("a.txt"), 4, 2, user, withToken).status, status);
    // Every route asks, also for an upload the teacher began.
    const QString id =
        s.begin(QStringLiteral("b.txt"), 4).json.value(QStringLiteral("upload")).toString();
    QVERIFY(!id.isEmpty());
    // The administrator may begin uploads, yet this one is the teacher's, so he gets 404 as for an
    // unknown id. The other rows meet the same 401 or 403 on each route.
    const int later = status == 201 ? 404 : status; // another user's upload is none of his
    QCOMPARE(s.chunk(id, 0, "abcd", user, withToken).status, later);
    // The teacher completes the upload, so the finish below is refused for its sender and not
    // because bytes are lacking.
    QCOMPARE(s.chunk(id, 0, "abcd").status, 200);
    QCOMPARE(s.finish(id, {}, QStringLiteral("ask"), {}, user, withToken).status, later);
    QCOMPARE(s.call("DELETE", QStringLiteral("/api/uploads/") + id, {}, user, withToken).status,
             later);
    // The teacher's b.txt remains in each row; where the row's user was let in, his a.txt lies
    // beside it.
    QCOMPARE(s.parts().size(), status == 201 ? 2 : 1);
    QCOMPARE(s.items(), QStringList());
}

void tst_ServerUpload::anUnfinishedPartIsRemovedWhenTheServerStartsAgain()
{
    Served s;
    // A server in a process of its own over the same library and state folder, killed while
    // a page sends it a file.
    s.server.reset();
    // kill() ends a process without running its destructors, so nothing gets a chance to tidy up.
    // A server inside the test's own process could not be ended that way.
    QProcess killed;
    s.target =
        ServedProcess::start(killed, s.options.library, s.attachments, s.options.stateFolder);
    QVERIFY2(s.target != 0, "the serving process did not start");
    const QString id = s.begin(QStringLiteral("半截视频.mp4"), 3 << 20, 4)
                           .json.value(QStringLiteral("upload"))
                           .toString();
    QCOMPARE(s.chunk(id, 0, QByteArray(1 << 20, 'k')).status, 200);
    killed.kill();
    QVERIFY(killed.waitForFinished(10000));
    // The part outlived its server; without this check the empty list after the restart would
    // prove nothing.
    QCOMPARE(s.parts().size(), 1);

    // Back to 0, or call() would go on sending to the dead process's port.
    s.target = 0;
    s.restart();
    QCOMPARE(s.parts(), QStringList());
    // The new server does not resume an upload of the old one; the page has to begin again.
    QCOMPARE(s.chunk(id, 1 << 20, "more").status, 404);
    QCOMPARE(s.items(), QStringList());
    QCOMPARE(s.stored(), QStringList());
}

void tst_ServerUpload::aPageClosedDuringTheImportLeavesTheServerWhole()
{
    Served s;
    const QByteArray bytes(6 << 20, 'm');
    const QString id = s.begin(QStringLiteral("大文件.txt"), bytes.size())
                           .json.value(QStringLiteral("upload"))
                           .toString();
    // 6 MiB stays under the 8 MiB a chunk may have, so one request completes the upload.
    QCOMPARE(s.chunk(id, 0, bytes).status, 200);
    // The finish is sent and its connection closed at once, while the worker imports.
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/api/uploads/%2/finish")
                                     .arg(s.server->mainPort())
                                     .arg(id)));
    // Built by hand because call() waits for the answer, and here the connection must close before
    // it.
    request.setRawHeader("X-Test-User", kTeacher.toUtf8());
    request.setRawHeader("X-CSRF-Token", HeaderAuth::token(kTeacher).toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply* gone = s.nam.post(request, QByteArray("{}"));
    // Progress on the body shows that the request is on its way. An abort before that could mean
    // the server never heard of the finish.
    QSignalSpy sent(gone, &QNetworkReply::uploadProgress);
    QVERIFY(sent.wait(10000));
    gone->abort();
    gone->deleteLater();
    // No answer will tell when the import is done, so the library is polled. The file has to be
    // whole by the time its row is seen.
    QTRY_COMPARE_WITH_TIMEOUT(s.items().size(), 1, 30000);
    QVERIFY(s.items().first().endsWith(QString::fromUtf8(bytes)));
    // And the server answers the next page as before.
    QCOMPARE(s.upload(QStringLiteral("小文件.txt"), "abc").status, 200);
}

void tst_ServerUpload::inARealSessionOnlyOurOwnPageWithItsTokenUploads_data()
{
    QTest::addColumn<bool>("withToken");
    // The table cannot hold the main origin itself, as its port is known only once the server has
    // started.
    QTest::addColumn<QByteArray>("origin"); // "own" for the main origin
    QTest::addColumn<int>("status");
    QTest::newRow("our own page") << true << QByteArray("own") << 201;
    QTest::newRow("a forged request without the token") << false << QByteArray("own") << 403;
    QTest::newRow("another site's page") << true << QByteArray("http://example.com") << 403;
    // Browsers send the Origin "null" for a sandboxed document that has no origin of its own.
    QTest::newRow("a sandboxed item's page") << true << QByteArray("null") << 403;
}

void tst_ServerUpload::inARealSessionOnlyOurOwnPageWithItsTokenUploads()
{
    QFETCH(const bool, withToken);
    QFETCH(const QByteArray, origin);
    QFETCH(const int, status);
    Served s(64ll << 20, Served::Senders::Sessions);
    DatabaseConnection db(s.options.library);
    // The login needs a user in the library; the password goes in hashed, while the request below
    // sends the plain one.
    QVERIFY(db.Execute(QStringLiteral("INSERT INTO tblUser (UserName, Password, UserLevel, UserID) "
                                      "VALUES (?, ?, ?, ?)"),
                       {kTeacher, HashPassword(QStringLiteral("wang-pw")), 2, 2}));
    const QByteArray own =
        QStringLiteral("http://127.0.0.1:%1").arg(s.server->mainPort()).toLatin1();
    s.headers = {{"Origin", own}};
    // The session's cookie stays in the test's cookie jar, as in a browser.
    const Http login =
        s.call("POST", QStringLiteral("/api/login"),
               QJsonDocument(QJsonObject{{QStringLiteral("name"), kTeacher},
                                         {QStringLiteral("password"), QStringLiteral("wang-pw")}})
                   .toJson(),
               kTeacher, false);
    QCOMPARE(login.status, 200);
    const QByteArray csrf = login.json.value(QStringLiteral("csrf")).toString().toLatin1();
    QVERIFY(!csrf.isEmpty());

    // Replaces the headers used for the login, so each row logs in from the server's own origin
    // and differs only from here on.
    s.headers = {{"Origin", origin == "own" ? own : origin}};
    if (withToken) {
        s.headers.append({"X-CSRF-Token", csrf});
    }
    // withToken is false so that call() leaves out HeaderAuth's token; the session's token, if the
    // row sends one, comes from headers.
    const Http begun = s.begin(QStringLiteral("讲义.txt"), 3, 2, kTeacher, false);
    QCOMPARE(begun.status, status);
    if (status != 201) {
        QCOMPARE(s.parts(), QStringList());
        return;
    }
    const QString id = begun.json.value(QStringLiteral("upload")).toString();
    QCOMPARE(s.chunk(id, 0, "abc", kTeacher, false).status, 200);
    QCOMPARE(s.finish(id, {}, QStringLiteral("ask"), {}, kTeacher, false).status, 200);
    QCOMPARE(s.items(), QStringList{QStringLiteral("讲义.txt|网页上传|2|导入文本|王老师=abc")});
}

int main(int argc, char* argv[])
{
    // Asked before a QCoreApplication exists, since in this role the process serves and never
    // reaches the tests.
    if (ServedProcess::wanted(argc, argv)) {
        return ServedProcess::serve(argc, argv);
    }
    QCoreApplication app(argc, argv);
    tst_ServerUpload test;
    // QTEST_MAIN and its kin put this macro in by themselves; a main() written by hand has to do
    // it.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_server_upload.moc"
