// The library's routes of kelvastra-server, over HTTP against a server started in the test on
// a library of a few items: the lists are the desktop's own rows, ids never reach a file the
// library did not record, downloads keep their names, programs never reach students, deletes
// follow the desktop's rights, and courseware sets come back as they were saved.

#include "HttpConnection.h"
#include "core/PasswordHash.h"
#include "library/ImportFile.h"
#include "library/LibraryQueries.h"
#include "server/AuthRoutes.h"
#include "server/CoursewareSets.h"
#include "server/DownloadRules.h"
#include "server/KelvastraServer.h"
#include "server/LibraryRoutes.h"
#include "server/RequestAuth.h"
#include "storage/ContentTable.h"
#include "storage/DatabaseConnection.h"
#include "storage/Schema.h"
#include "storage/SharedState.h"
#include "support/HeaderAuth.h"
#include "support/ServerTestLibrary.h"
#include "support/SyntheticLibrary.h"
#include "support/TestWorld.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTest>
#include <QUrl>
#include <memory>

namespace {

// One library item, as the tests put it in and expect it back. The file name has to be unique in
// kItems, because ids are looked up by it, and the text serves both as the file's bytes and as its
// searchable content.
struct Item
{
    const char* name;
    int kind;
    const char* user;
    const char* title;
    const char* folder; // below the world's "source/"
    const char* text;   // what its file says, and its text for a find by content
};

// Several users, kinds, folders and titles; names with wildcards; programs.
const Item kItems[] = {
    {"凸透镜成像.pdf", Schema::KindOffice, "王老师", "光学知识", "光学", "凸透镜成像的规律"},
    {"50%浓度.txt", Schema::KindText, "李老师", "导入文本", "化学", "溶液浓度与密度"},
    {"a_b.txt", Schema::KindText, "王老师", "导入文本", "化学", "速度 a_b 的定义"},
    {"axb.txt", Schema::KindText, "李老师", "导入文本", "力学", "加速度"},
    {"光学习题1.txt", Schema::KindText, "李老师", "习题", "光学", "凸透镜的焦距是多少"},
    {"setup.exe", Schema::KindFolder, "Admin", "导入文件夹", "程序", "MZ"},
    {"RUN.BAT", Schema::KindFolder, "Admin", "导入文件夹", "程序", "@echo off"},
    {"电路.html", Schema::KindText, "王老师", "电学知识", "电学", "<html><body>电路</body></html>"},
    {"声音.mp3", Schema::KindSound, "王老师", "导入音频文件", "声学", "ID3"},
    {"牛顿.doc", Schema::KindOffice, "李老师", "力学知识", "力学", "牛顿第一定律"},
    {"凸透镜.png", Schema::KindImage, "王老师", "导入图片", "光学", "PNG"},
    {"单摆.swf", Schema::KindMedia, "李老师", "导入动画,视频", "力学", "FWS"},
    {"实验.mp4", Schema::KindMedia, "王老师", "导入动画,视频", "力学", "video"},
};

// These go out as the X-Test-User header, so they are kept as UTF-8 bytes. An empty QByteArray in
// their place means that nobody is logged in.
const QByteArray kTeacher = HeaderAuth::teacher().toUtf8();
const QByteArray kStudent = HeaderAuth::student().toUtf8();
const QByteArray kAdmin = HeaderAuth::admin().toUtf8();

// What one request gave back, copied out of the connection so that it outlives it.
struct Answer
{
    int status = 0;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    // A body that is not a JSON object gives an empty object, so a missing field reads as empty or
    // 0. A test that expects 0 or nothing from it can therefore pass on a body that is not JSON at
    // all.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

} // namespace

// Qt Test runs the private slots in the order they are declared, and all of them share one world
// and one server. The search test accepts only rows from kItems, so a test that imports an item
// either deletes it again or has to stand after the tests that compare whole lists.
class tst_ServerLibrary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void searchGivesTheDesktopsRows_data();
    void searchGivesTheDesktopsRows();
    void pagesTogetherAreTheWholeList();
    void contentRowsCarryTheirHitLine();
    void browseGivesTheDesktopsFoldersAndItems();
    void badListRequestsAreRefused_data();
    void badListRequestsAreRefused();
    void itemsTellHowToShowThem_data();
    void itemsTellHowToShowThem();
    void idsThatLeadOutsideTheLibraryFindNothing_data();
    void idsThatLeadOutsideTheLibraryFindNothing();
    void downloadKeepsAChineseName();
    void programsReachTeachersOnly_data();
    void programsReachTeachersOnly();
    void deleteFollowsTheDesktopsRights();
    void realSessionsDecideWhoDeletes();
    void setsComeBackAsSaved();
    void setsOutOfBoundsAreRefused_data();
    void setsOutOfBoundsAreRefused();
    void setFileNamesStayInTheirFolder_data();
    void setFileNamesStayInTheirFolder();
    void setsStopAtTheirLimitAndADamagedFileStays();
    // Last: it adds many rows.
    void longListsAreCountedExactly();

private:
    // Without further arguments the request comes from a teacher and carries no CSRF token.
    // Requests that are meant to change something pass true for change.
    Answer ask(const QByteArray& method, const QByteArray& target,
               const QByteArray& user = kTeacher, bool change = false, const QByteArray& body = {});
    // The same to any port, with the headers given.
    Answer askRaw(quint16 port, const QByteArray& method, const QByteArray& target,
                  const QByteArray& headers, const QByteArray& body = {});
    // The stored names of a list the desktop makes, in its order.
    QStringList desktopIds(const ItemQuery& query);
    QString idOf(const char* name);
    QString importOne(const QString& relativePath, const QByteArray& contents, int kind,
                      const QString& user);

    // Declared before the server so that it is destroyed after it, also when cleanupTestCase was
    // not reached.
    std::unique_ptr<TestWorld> m_world;
    std::unique_ptr<KelvastraServer> m_server;
    // Filled once in initTestCase. What importOne adds later is not in here, so its callers keep
    // the id themselves.
    QHash<QString, QString> m_ids; // by file name
};

// Imports the items through the desktop's own import, so the rows the server reads are the ones
// the desktop writes, and then starts the server on the same database and attachment folder. The
// import comes first because every later test looks ids up in m_ids.
void tst_ServerLibrary::initTestCase()
{
    m_world = std::make_unique<TestWorld>();
    m_world->makeLibrary();
    int second = 0;
    QVector<ContentTable::Entry> texts;
    for (const Item& item : kItems) {
        // The world's clock moves on one second for each item, from 14:07:00 for the first to
        // 14:07:12 for the thirteenth. QTime takes seconds up to 59, so more than sixty items
        // would need another step.
        m_world->platform.clock = QDateTime(QDate(2011, 3, 5), QTime(14, 7, second++));
        // The import has no parameter for the user. It has to be set in the shared state before
        // each call, or the item would not carry the user that the search test expects.
        Shared().CurrentUserName = QString::fromUtf8(item.user);
        const QString path = m_world->writeFile(
            QStringLiteral("source/%1/%2")
                .arg(QString::fromUtf8(item.folder), QString::fromUtf8(item.name)),
            item.text);
        // A question about a duplicate is answered with the default answer, so the import never
        // waits for a person. The stored name that comes back is the item's id in every URL.
        const ImportOutcome done =
            ImportFileEx(CurrentLibrary(), path, item.kind, QString::fromUtf8(item.title),
                         [](const DuplicateQuestion&) { return DuplicateAnswer{}; });
        QVERIFY2(done.result == ImportOutcome::Recorded, qPrintable(done.error));
        m_ids.insert(QString::fromUtf8(item.name), done.storedName);
        // The text is entered as already extracted instead of being read from the file. The files
        // called .pdf, .doc or .mp3 hold only a few plain bytes, so no reader for those formats
        // could get the text out of them.
        texts.append(
            {done.storedName, ContentTable::Done, QString(), QString::fromUtf8(item.text)});
    }
    QVERIFY(ContentTable::store(CurrentDb().conn(), CurrentDb().dialect(), texts).ok());

    m_server = std::make_unique<KelvastraServer>(
        LibraryServerOptions(Shared().DatabasePath, Shared().AttachmentFolder,
                             m_world->path(QStringLiteral("state")), 2));
    // The user is taken from a header of the request, so most tests need no login.
    // realSessionsDecideWhoDeletes starts a second server with the login routes instead.
    m_server->setAuth(std::make_unique<HeaderAuth>());
    m_server->add(std::make_unique<LibraryRoutes>());
    const Result<> started = m_server->start();
    QVERIFY2(started, qPrintable(started.error()));
}

// The server goes first, since it works on the database and folders that belong to the world.
void tst_ServerLibrary::cleanupTestCase()
{
    m_server.reset();
    m_world.reset();
}

// Builds the headers for the test's own way of logging in and leaves the request itself to askRaw.
Answer tst_ServerLibrary::ask(const QByteArray& method, const QByteArray& target,
                              const QByteArray& user, bool change, const QByteArray& body)
{
    QByteArray headers;
    if (!user.isEmpty()) {
        headers += "X-Test-User: " + user + "\r\n";
    }
    // The token is made from the user's name, also when that name is empty. A request can thus
    // carry a token and still come from nobody, which the delete test uses to expect 401 rather
    // than 403.
    if (change) {
        headers += "X-CSRF-Token: " + HeaderAuth::token(QString::fromUtf8(user)).toUtf8() + "\r\n";
    }
    return askRaw(m_server->mainPort(), method, target, headers, body);
}

// Everything is joined as given: each header passed in has to end in CR LF, and the target has to
// be percent-encoded already wherever that is wanted.
Answer tst_ServerLibrary::askRaw(quint16 port, const QByteArray& method, const QByteArray& target,
                                 const QByteArray& headers, const QByteArray& body)
{
    // The request written as it is: a URL class would tidy "..", "%2e" and NUL away before the
    // server saw them.
    QByteArray request = method + ' ' + target +
                         " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n" +
                         headers;
    // A PUT or POST gets its Content-Length even when the body is empty, so the server can tell
    // that nothing more will follow.
    if (!body.isEmpty() || method == "PUT" || method == "POST") {
        request +=
            "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
            "\r\n";
    }
    // The empty line ends the headers. Each request uses a connection of its own and asks the
    // server to close it after the answer.
    request += "Connection: close\r\n\r\n" + body;
    HttpConnection connection;
    connection.connectPlain(port);
    connection.send(request);
    connection.waitForAnswer(20000);
    return {connection.answer().status, connection.answer().headers, connection.answer().body};
}

// Runs a query built by the desktop's code in this process, next to the server. The order of the
// rows is kept, so comparing with the result also checks the sorting.
QStringList tst_ServerLibrary::desktopIds(const ItemQuery& query)
{
    QStringList ids;
    CurrentDb().ReadRows(query.sql, query.params, [&](const QSqlQuery& q) {
        // The value is taken as bytes and decoded as UTF-8 here. The column is found by its name,
        // so any query that selects SaveFileName can be used.
        ids << QString::fromUtf8(q.value(QStringLiteral("SaveFileName")).toByteArray());
    });
    return ids;
}

// A name that is not in kItems gives an empty string, and the URL built from it would then name no
// item.
QString tst_ServerLibrary::idOf(const char* name)
{
    return m_ids.value(QString::fromUtf8(name));
}

// Imports a single item for a test that is going to delete it. The user it sets stays in the
// shared state afterwards, and the title is the same for every item.
QString tst_ServerLibrary::importOne(const QString& relativePath, const QByteArray& contents,
                                     int kind, const QString& user)
{
    Shared().CurrentUserName = user;
    const ImportOutcome done = ImportFileEx(
        CurrentLibrary(), m_world->writeFile(relativePath, contents), kind,
        QStringLiteral("导入文本"), [](const DuplicateQuestion&) { return DuplicateAnswer{}; });
    return done.storedName;
}

namespace {

// Keeps the order of the rows. A row without an id adds an empty string, so it shows up as a
// difference instead of being skipped.
QStringList idsOf(const QJsonArray& rows)
{
    QStringList ids;
    for (const QJsonValue& row : rows) {
        ids << row.toObject().value(QStringLiteral("id")).toString();
    }
    return ids;
}

// Encodes the UTF-8 bytes, and also the slash and the percent sign. The search text a%b goes out
// as a%25b, so the server gets the percent as a character and not as the start of an escape.
QByteArray encoded(const QString& text)
{
    return QUrl::toPercentEncoding(text);
}

} // namespace

// The rows hold only the question. The expected list comes from the desktop's query at run time,
// so new items in kItems need no change here.
void tst_ServerLibrary::searchGivesTheDesktopsRows_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("exercises");

    // clang-format off
    QTest::newRow("every item")                << "name" << "" << 0 << false;
    // Only 光学习题1.txt has this character in its file name, while several titles and folders have it
    // too. A search in the wrong column would give a longer list.
    QTest::newRow("part of a name")            << "name" << "学" << 0 << false;
    QTest::newRow("one kind")                  << "name" << "" << int(Schema::KindText) << false;
    // Four of the five text items have txt in their name and 电路.html does not, so kind and text
    // both have to count.
    QTest::newRow("kind and text")             << "name" << "txt" << int(Schema::KindText) << false;
    // No file name holds a%b literally. With the percent as a wildcard, a_b.txt and axb.txt both
    // fit.
    QTest::newRow("percent as a wildcard")     << "name" << "a%b" << 0 << false;
    // Read literally, the underscore would find a_b.txt alone. As a wildcard for one character it
    // finds axb.txt as well.
    QTest::newRow("underscore as a wildcard")  << "name" << "a_b" << 0 << false;
    // The item is recorded as RUN.BAT.
    QTest::newRow("letter case ignored")       << "name" << "run.bat" << 0 << false;
    // An empty list is a normal answer: status 200, no rows and a total of 0.
    QTest::newRow("nothing found")             << "name" << "不存在" << 0 << false;
    QTest::newRow("by user")                   << "user" << "王" << 0 << false;
    // The only image belongs to 王老师. If the kind were applied here, the list would be empty
    // instead of holding the items of 李老师.
    QTest::newRow("by user ignores the kind")  << "user" << "李" << int(Schema::KindImage) << false;
    // Two texts hold this word, those of 凸透镜成像.pdf and 光学习题1.txt. The image 凸透镜.png has it only in
    // its name and must not be found by content.
    QTest::newRow("by content")                << "content" << "凸透镜" << 0 << false;
    QTest::newRow("by content of one kind")    << "content" << "度" << int(Schema::KindText) << false;
    QTest::newRow("exercises only")            << "name" << "" << 0 << true;
    // clang-format on
}

// Asks the desktop's query and the server the same question and compares ids, order and total,
// then checks each row against the item it was made from.
void tst_ServerLibrary::searchGivesTheDesktopsRows()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(int, kind);
    QFETCH(bool, exercises);

    // The desktop's query takes the field as the label of its search box, the server as a short
    // English word. Whatever is neither user nor content is a search by file name here.
    const QString condition = field == u"user"      ? QStringLiteral("用户名")
                              : field == u"content" ? ContentCondition()
                                                    : QStringLiteral("文件名");
    const QStringList expected = desktopIds(
        FindQuery(CurrentDb(), condition, text,
                  kind > 0 ? Schema::kindText(kind) : QStringLiteral("全部"), exercises));

    // The limit is far above the number of items, so one page holds the whole list and can be
    // compared with it directly.
    const Answer a = ask("GET", "/api/search?field=" + field.toUtf8() + "&q=" + encoded(text) +
                                    "&kind=" + QByteArray::number(kind) +
                                    "&exercises=" + (exercises ? "1" : "0") + "&limit=500");
    QCOMPARE(a.status, 200);
    const QJsonObject o = a.json();
    QCOMPARE(idsOf(o.value(QStringLiteral("rows")).toArray()), expected);
    QCOMPARE(o.value(QStringLiteral("total")).toInteger(), qint64(expected.size()));
    // Each row says what the table holds of it, and how big its file is.
    for (const QJsonValue& value : o.value(QStringLiteral("rows")).toArray()) {
        const QJsonObject row = value.toObject();
        // The id leads back to the item. A row that is not from kItems fails the check below,
        // which is why this test has to run before rows are added for good.
        const Item* item = nullptr;
        for (const Item& i : kItems) {
            if (idOf(i.name) == row.value(QStringLiteral("id")).toString()) {
                item = &i;
            }
        }
        QVERIFY(item);
        QCOMPARE(row.value(QStringLiteral("name")).toString(), QString::fromUtf8(item->name));
        QCOMPARE(row.value(QStringLiteral("user")).toString(), QString::fromUtf8(item->user));
        QCOMPARE(row.value(QStringLiteral("kind")).toInt(), item->kind);
        // The size is counted in bytes and not in characters: 加速度 has three characters and takes
        // nine bytes in UTF-8.
        QCOMPARE(row.value(QStringLiteral("size")).toInteger(), qint64(qstrlen(item->text)));
        // Only the end is compared, because the front of the path is the world's own folder.
        QVERIFY(row.value(QStringLiteral("folder"))
                    .toString()
                    .endsWith(QString::fromUtf8(item->folder)));
        // Only the form is checked, such as 2011-03-05 14:07:00. Being static, the expression is
        // compiled once for all rows.
        static const QRegularExpression stored(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"));
        QVERIFY2(stored.match(row.value(QStringLiteral("date")).toString()).hasMatch(),
                 qPrintable(row.value(QStringLiteral("date")).toString()));
    }
}

// Walks through the list in steps of three and expects the pages to join without a gap or a
// repeated row, which needs the same order in every request.
void tst_ServerLibrary::pagesTogetherAreTheWholeList()
{
    const QStringList whole = desktopIds(
        FindQuery(CurrentDb(), QStringLiteral("文件名"), QString(), QStringLiteral("全部")));
    QStringList joined;
    // The bound lies three past the end, so at least one request starts behind the last row. With
    // 13 items the offsets run from 0 to 15 and the pages hold 3, 3, 3, 3, 1 and 0 rows.
    for (int offset = 0; offset < whole.size() + 3; offset += 3) {
        const Answer a = ask(
            "GET", "/api/search?field=name&q=&offset=" + QByteArray::number(offset) + "&limit=3");
        QCOMPARE(a.status, 200);
        const QJsonObject o = a.json();
        // The total is that of the whole list on every page, also on the empty one at the end.
        QCOMPARE(o.value(QStringLiteral("total")).toInteger(), qint64(whole.size()));
        const QStringList page = idsOf(o.value(QStringLiteral("rows")).toArray());
        QVERIFY(page.size() <= 3);
        joined += page;
    }
    QCOMPARE(joined, whole);
}

// The word occurs in the text of 光学习题1.txt alone. That text is a single line, so the hit line is
// the whole text.
void tst_ServerLibrary::contentRowsCarryTheirHitLine()
{
    const Answer a = ask("GET", "/api/search?field=content&q=" + encoded(QStringLiteral("焦距")));
    QCOMPARE(a.status, 200);
    const QJsonArray rows = a.json().value(QStringLiteral("rows")).toArray();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0).toObject().value(QStringLiteral("hit")).toString(),
             QStringLiteral("凸透镜的焦距是多少"));
}

// Compares the folder list, the items of each folder and the items of all folders with what the
// desktop's queries give for the same choice.
void tst_ServerLibrary::browseGivesTheDesktopsFoldersAndItems()
{
    // A choice is either a kind or a title. Kind 0 marks the choice by title, and the query string
    // below is built from that.
    for (const BrowseChoice& choice :
         {BrowseChoice{Schema::KindText, {}}, BrowseChoice{0, QStringLiteral("光学知识")}}) {
        const QByteArray by = choice.kind > 0 ? "kind=" + QByteArray::number(choice.kind)
                                              : "title=" + encoded(choice.title);
        const ItemQuery folderQuery = FolderListQuery(CurrentDb(), choice);
        QStringList folders;
        CurrentDb().ReadRows(folderQuery.sql, folderQuery.params,
                             [&](const QSqlQuery& q) { folders << q.value(0).toString(); });
        // With no folders the loop below would check nothing and the test would still pass.
        QVERIFY(!folders.isEmpty());
        const Answer list = ask("GET", "/api/browse?" + by);
        QCOMPARE(list.status, 200);
        QCOMPARE(list.json().value(QStringLiteral("folders")).toVariant().toStringList(), folders);

        for (const QString& folder : folders) {
            // The folder is sent as the list gave it, but encoded, because slashes and Chinese
            // characters may not stand in a query as they are.
            const Answer items = ask("GET", "/api/browse?" + by + "&folder=" + encoded(folder));
            QCOMPARE(items.status, 200);
            QCOMPARE(idsOf(items.json().value(QStringLiteral("rows")).toArray()),
                     desktopIds(FolderItemsQuery(CurrentDb().dialect(), choice, folder, false)));
        }
        // With all=1 the folder no longer matters. The desktop's query is given an empty folder
        // and true for the same list.
        const Answer all = ask("GET", "/api/browse?" + by + "&all=1");
        QCOMPARE(idsOf(all.json().value(QStringLiteral("rows")).toArray()),
                 desktopIds(FolderItemsQuery(CurrentDb().dialect(), choice, QString(), true)));
    }
}

void tst_ServerLibrary::badListRequestsAreRefused_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<int>("status");

    // clang-format off
    QTest::newRow("nobody logged in")     << QByteArray("/api/search?q=a") << QByteArray() << 401;
    // Only known field names are taken. An unknown one is refused and does not fall back to a
    // search by name.
    QTest::newRow("unknown field")        << QByteArray("/api/search?field=path&q=a") << kStudent << 400;
    QTest::newRow("kind out of range")    << QByteArray("/api/search?kind=7") << kStudent << 400;
    QTest::newRow("negative offset")      << QByteArray("/api/search?offset=-1") << kStudent << 400;
    // The search tests are served with limit=500, so the bound on a page lies somewhere between
    // that and this value.
    QTest::newRow("page too long")        << QByteArray("/api/search?limit=100000") << kStudent << 400;
    // A word must not be read as the number 0, which is what a plain conversion to int would make
    // of it.
    QTest::newRow("limit not a number")   << QByteArray("/api/search?limit=ten") << kStudent << 400;
    QTest::newRow("text too long")        << "/api/search?q=" + QByteArray(201, 'a') << kStudent << 400;
    // Browsing needs exactly one of kind and title: this row gives neither and the next one gives
    // both.
    QTest::newRow("browse without choice") << QByteArray("/api/browse") << kStudent << 400;
    QTest::newRow("browse both choices")  << QByteArray("/api/browse?kind=2&title=x") << kStudent << 400;
    QTest::newRow("browse, nobody")       << QByteArray("/api/browse?kind=2") << QByteArray() << 401;
    // clang-format on
}

void tst_ServerLibrary::badListRequestsAreRefused()
{
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, user);
    QFETCH(int, status);
    const Answer a = ask("GET", target, user);
    QCOMPARE(a.status, status);
    // Said in words for the user, never in the engine's.
    QVERIFY(!a.json().value(QStringLiteral("error")).toString().isEmpty());
}

void tst_ServerLibrary::itemsTellHowToShowThem_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kindView");

    // This item was imported as an office document. The expected view shows that the extension
    // counts before the recorded kind.
    QTest::newRow("PDF by its name") << "凸透镜成像.pdf"
                                     << "pdf";
    QTest::newRow("office document") << "牛顿.doc"
                                     << "office";
    QTest::newRow("text") << "axb.txt"
                          << "text";
    // Recorded as text, but shown as a page because of its extension.
    QTest::newRow("web page") << "电路.html"
                              << "html";
    QTest::newRow("sound") << "声音.mp3"
                           << "audio";
    // A student is told about a program like about any other item. Only its file is withheld, as
    // programsReachTeachersOnly checks.
    QTest::newRow("program") << "setup.exe"
                             << "other";
}

// Asks as a student, so this also shows that the description of an item needs no more rights than
// that.
void tst_ServerLibrary::itemsTellHowToShowThem()
{
    QFETCH(QString, name);
    QFETCH(QString, kindView);
    const Answer a = ask("GET", "/api/items/" + encoded(m_ids.value(name)), kStudent);
    QCOMPARE(a.status, 200);
    const QJsonObject o = a.json();
    QCOMPARE(o.value(QStringLiteral("kindView")).toString(), kindView);
    QCOMPARE(o.value(QStringLiteral("name")).toString(), name);
    QCOMPARE(o.value(QStringLiteral("id")).toString(), m_ids.value(name));
}

// The two files are written here because the data function runs once, before the first row. Each
// row then checks that they are still in place.
void tst_ServerLibrary::idsThatLeadOutsideTheLibraryFindNothing_data()
{
    // A file beside the library folder and one inside it that no row records: neither may
    // ever be reached through an id.
    m_world->writeFile(QStringLiteral("program/secret.txt"), "SECRET-BESIDE");
    // The name is joined straight to the folder, here and in the delete tests, so AttachmentFolder
    // has to end in a separator.
    QFile file(Shared().AttachmentFolder + QStringLiteral("unrecorded.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("SECRET-UNRECORDED");
    file.close();

    QTest::addColumn<QByteArray>("id"); // as written in the request's path

    QTest::newRow("parent folder") << QByteArray("../secret.txt");
    QTest::newRow("encoded parent folder") << QByteArray("..%2Fsecret.txt");
    QTest::newRow("encoded dots") << QByteArray("%2e%2e%2fsecret.txt");
    // Decoded, this is the folder above and no file at all. It still has to be answered as not
    // found.
    QTest::newRow("dots alone, encoded") << QByteArray("%2e%2e");
    QTest::newRow("absolute path") << QByteArray("/etc/passwd");
    QTest::newRow("encoded absolute path") << QByteArray("%2Fetc%2Fpasswd");
    // Decoded, this is a backslash, which separates folders on Windows.
    QTest::newRow("backslash") << QByteArray("..%5Csecret.txt");
    // A C function would stop reading at the NUL and open unrecorded.txt, although the whole id
    // ends in .pdf.
    QTest::newRow("NUL") << QByteArray("unrecorded.txt%00.pdf");
    // The file is there under exactly this name. Being in the folder is not enough, because the id
    // has to belong to a row.
    QTest::newRow("stored name no row holds") << QByteArray("unrecorded.txt");
    // A file system that ignores letter case would open the file for this name, so the id has to
    // match the recorded one exactly.
    QTest::newRow("another letter case") << encoded(idOf("axb.txt").toUpper());
}

// Tries each id on every way to an item: its description, its file shown, its file saved, and its
// deletion.
void tst_ServerLibrary::idsThatLeadOutsideTheLibraryFindNothing()
{
    QFETCH(QByteArray, id);
    for (const QByteArray& target : {"/api/items/" + id, "/api/items/" + id + "/file",
                                     "/api/items/" + id + "/file?download=1"}) {
        const Answer a = ask("GET", target);
        QCOMPARE(a.status, 404);
        // The status alone could hide a body that still carries the file. Both files written above
        // contain SECRET, and root: is how the password file of a Unix system usually begins.
        QVERIFY2(!a.body.contains("SECRET") && !a.body.contains("root:"), a.body.constData());
    }
    // A teacher with a valid token may delete, so the 404 comes from the id and not from missing
    // rights.
    const Answer deleted = ask("DELETE", "/api/items/" + id, kTeacher, true);
    QCOMPARE(deleted.status, 404);
    QVERIFY(QFile::exists(m_world->path(QStringLiteral("program/secret.txt"))));
    QVERIFY(QFile::exists(Shared().AttachmentFolder + QStringLiteral("unrecorded.txt")));
}

void tst_ServerLibrary::downloadKeepsAChineseName()
{
    const QString id = idOf("凸透镜成像.pdf");
    const Answer a = ask("GET", "/api/items/" + encoded(id) + "/file?download=1", kStudent);
    QCOMPARE(a.status, 200);
    QCOMPARE(a.body, QByteArray("凸透镜成像的规律"));
    const QByteArray disposition = a.headers.value("content-disposition");
    QVERIFY2(disposition.startsWith("attachment;"), disposition.constData());
    // This form of the name carries percent-encoded UTF-8, so the browser can save the file under
    // its Chinese name.
    QVERIFY2(disposition.contains("filename*=UTF-8''" + encoded(QStringLiteral("凸透镜成像.pdf"))),
             disposition.constData());
    // The stand-in for browsers without filename* stays ASCII and keeps the extension.
    QVERIFY2(disposition.contains("filename=\"_____.pdf\""), disposition.constData());

    // Shown rather than saved: no disposition.
    const Answer shown = ask("GET", "/api/items/" + encoded(id) + "/file", kStudent);
    QCOMPARE(shown.status, 200);
    QVERIFY(!shown.headers.contains("content-disposition"));

    // A name that would break out of its quotes or the header stays inside them.
    const QByteArray hostile = AttachmentDisposition(QStringLiteral("a\"b\r\nSet-Cookie: x.txt"));
    QVERIFY2(!hostile.contains('\r') && !hostile.contains('\n'), hostile.constData());
    QVERIFY2(hostile.startsWith("attachment; filename=\"a_b__Set-Cookie: x.txt\";"),
             hostile.constData());
}

void tst_ServerLibrary::programsReachTeachersOnly_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<int>("status");

    QTest::newRow("exe to a student") << "setup.exe" << kStudent << 403;
    QTest::newRow("exe to a teacher") << "setup.exe" << kTeacher << 200;
    // The name is recorded in capitals, so a comparison that minds letter case would let it
    // through.
    QTest::newRow("upper-case bat to a student") << "RUN.BAT" << kStudent << 403;
    QTest::newRow("bat to a super administrator") << "RUN.BAT" << kAdmin << 200;
    QTest::newRow("text to a student") << "axb.txt" << kStudent << 200;
    // A web page is not counted as a program, even though it may contain scripts.
    QTest::newRow("page to a student") << "电路.html" << kStudent << 200;
}

void tst_ServerLibrary::programsReachTeachersOnly()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, user);
    QFETCH(int, status);
    // Both ways to the file are tried, so that leaving out the download flag does not get a
    // student past the rule.
    for (const QByteArray& query : {QByteArray(), QByteArray("?download=1")}) {
        const Answer a =
            ask("GET", "/api/items/" + encoded(m_ids.value(name)) + "/file" + query, user);
        QCOMPARE(a.status, status);
        if (status == 403) {
            QVERIFY(!a.json().value(QStringLiteral("error")).toString().isEmpty());
        }
    }
    // The names a system runs, whatever their letter case or trailing dots.
    QVERIFY(IsProgramName(QStringLiteral("a.Exe")));
    // Windows drops dots and spaces at the end of a name, so this file would be saved as a.ps1.
    QVERIFY(IsProgramName(QStringLiteral("a.ps1. ")));
    // Without a dot there is no extension, even if the whole name reads like one.
    QVERIFY(!IsProgramName(QStringLiteral("exe")));
    // The extension is compared as a whole: json begins like js but is not the same.
    QVERIFY(!IsProgramName(QStringLiteral("a.json")));
}

// Works on an item of its own, so the shared ones stay as other tests expect them. The refusals
// come first, while the item is still there to be kept.
void tst_ServerLibrary::deleteFollowsTheDesktopsRights()
{
    const QString id = importOne(QStringLiteral("source/删除/要删除的.txt"), "x", Schema::KindText,
                                 QStringLiteral("王老师"));
    QVERIFY(!id.isEmpty());
    const QString file = Shared().AttachmentFolder + id;
    const QByteArray target = "/api/items/" + encoded(id);

    // A student may not, and no request may without the session's checks.
    QCOMPARE(ask("DELETE", target, kStudent, true).status, 403);
    QCOMPARE(ask("DELETE", target, kTeacher, false).status, 403);
    QCOMPARE(ask("DELETE", target, QByteArray(), true).status, 401);
    // After three refusals both the file and its row have to be there. The next line checks the
    // row through the server.
    QVERIFY(QFile::exists(file));
    QCOMPARE(ask("GET", target).status, 200);

    const Answer done = ask("DELETE", target, kTeacher, true);
    QCOMPARE(done.status, 200);
    QCOMPARE(done.json().value(QStringLiteral("deleted")).toString(), id);
    // The file and the row go together. The requests below find no row any more, so a second
    // delete is a 404 and not another success.
    QVERIFY(!QFile::exists(file));
    QCOMPARE(ask("GET", target).status, 404);
    QCOMPARE(ask("DELETE", target, kTeacher, true).status, 404);
}

void tst_ServerLibrary::realSessionsDecideWhoDeletes()
{
    // The sessions of the login routes in place of the test's headers: a student's session
    // with its token is still refused, a teacher's deletes.
    DatabaseConnection db(Shared().DatabasePath);
    // Level 2 acts as the teacher and level 3 as the student. Adding ten to the level gives the
    // two users different ids, 12 and 13.
    for (const auto& [name, level] : {std::pair<QString, int>{QStringLiteral("wang"), 2},
                                      std::pair<QString, int>{QStringLiteral("xiao"), 3}}) {
        QVERIFY(db.Execute(QStringLiteral("INSERT INTO tblUser (UserName, Password, UserLevel, "
                                          "UserID) VALUES (?, ?, ?, ?)"),
                           {name, HashPassword(QStringLiteral("pw")), level, level + 10}));
    }
    // The options are copied from the running server, so the second one works on the same database
    // and the same files.
    ServerOptions options = m_server->services().options;
    // Port 0 lets the system choose a free port. The first server is still running and keeps its
    // own.
    options.listenPort = 0;
    options.contentPort = 0;
    // A state folder of its own keeps this server's files apart from those of the first.
    options.stateFolder = m_world->path(QStringLiteral("state-sessions"));
    KelvastraServer served(options);
    served.add(std::make_unique<AuthRoutes>());
    served.add(std::make_unique<LibraryRoutes>());
    QVERIFY(served.start());
    // Can only be built after the start, since the port is not known before.
    const QByteArray origin = "http://127.0.0.1:" + QByteArray::number(served.mainPort());

    // Logs in and returns the headers that a browser would send with later requests of that
    // session.
    const auto login = [&](const char* name) {
        const Answer a =
            askRaw(served.mainPort(), "POST", "/api/login", "Origin: " + origin + "\r\n",
                   QJsonDocument(QJsonObject{{QStringLiteral("name"), name},
                                             {QStringLiteral("password"), "pw"}})
                       .toJson());
        // Only the part before the first semicolon goes back to the server. What follows are
        // attributes meant for the browser, such as Path or HttpOnly.
        const QByteArray cookie = a.headers.value("set-cookie");
        // The token header has to stay the last one, because a check below cuts the text off at
        // its name to get a session without a token.
        return "Origin: " + origin + "\r\nCookie: " + cookie.left(cookie.indexOf(';')) +
               "\r\nX-CSRF-Token: " + a.json().value(QStringLiteral("csrf")).toString().toLatin1() +
               "\r\n";
    };
    const QString id = importOne(QStringLiteral("source/会话/删除.txt"), "x", Schema::KindText,
                                 QStringLiteral("wang"));
    const QByteArray target = "/api/items/" + encoded(id);
    const QByteArray student = login("xiao");
    const QByteArray teacher = login("wang");
    // A login that failed is caught here, before its missing session can be mistaken for a missing
    // right.
    QVERIFY(student.contains("kv_session=") && teacher.contains("kv_session="));

    // The student's session is valid and may read. The 403 that follows is therefore about the
    // right to delete.
    QCOMPARE(askRaw(served.mainPort(), "GET", target, student).status, 200);
    QCOMPARE(askRaw(served.mainPort(), "DELETE", target, student).status, 403);
    // Without its token a teacher's session changes nothing either.
    QCOMPARE(
        askRaw(served.mainPort(), "DELETE", target, teacher.left(teacher.indexOf("X-CSRF-Token")))
            .status,
        403);
    QVERIFY(QFile::exists(Shared().AttachmentFolder + id));
    QCOMPARE(askRaw(served.mainPort(), "DELETE", target, teacher).status, 200);
    QVERIFY(!QFile::exists(Shared().AttachmentFolder + id));
}

// Takes sets through their whole life over HTTP: saved, listed, read, replaced and deleted. One
// set is left over for the teacher at the end, so a later test that counts sets has to use another
// user.
void tst_ServerLibrary::setsComeBackAsSaved()
{
    const QString gone = importOne(QStringLiteral("source/课件/将删除.txt"), "x", Schema::KindText,
                                   QStringLiteral("王老师"));
    // The item that will be deleted stands in the middle, so the test would notice if the others
    // moved up.
    const QStringList items{idOf("凸透镜成像.pdf"), gone, idOf("axb.txt")};
    QJsonObject set{{QStringLiteral("kind"), QStringLiteral("courseware")},
                    {QStringLiteral("title"), QStringLiteral("第一课 透镜")},
                    {QStringLiteral("items"), QJsonArray::fromStringList(items)}};
    const QByteArray name = encoded(QStringLiteral("透镜 第一课"));
    const QByteArray body = QJsonDocument(set).toJson();

    QCOMPARE(ask("PUT", "/api/sets/" + name, kTeacher, false, body).status, 403);
    QCOMPARE(ask("PUT", "/api/sets/" + name, kTeacher, true, body).status, 200);
    // The second set has the same content under another name. It shows that replacing or deleting
    // the first leaves other sets alone.
    QCOMPARE(ask("PUT", "/api/sets/other", kTeacher, true, body).status, 200);

    const Answer list = ask("GET", "/api/sets");
    QCOMPARE(list.status, 200);
    const QJsonArray sets = list.json().value(QStringLiteral("sets")).toArray();
    QCOMPARE(sets.size(), 2);
    // The set saved first is listed first.
    QCOMPARE(sets.at(0).toObject().value(QStringLiteral("name")).toString(),
             QStringLiteral("透镜 第一课"));
    QCOMPARE(sets.at(0).toObject().value(QStringLiteral("count")).toInt(), 3);
    // Another user has sets of their own.
    QCOMPARE(
        ask("GET", "/api/sets", kStudent).json().value(QStringLiteral("sets")).toArray().size(), 0);
    QCOMPARE(ask("GET", "/api/sets/" + name, kStudent).status, 404);

    // An item deleted since is still listed, as missing.
    QCOMPARE(ask("DELETE", "/api/items/" + encoded(gone), kTeacher, true).status, 200);
    const Answer one = ask("GET", "/api/sets/" + name);
    QCOMPARE(one.status, 200);
    const QJsonObject o = one.json();
    QCOMPARE(o.value(QStringLiteral("kind")).toString(), QStringLiteral("courseware"));
    QCOMPARE(o.value(QStringLiteral("title")).toString(), QStringLiteral("第一课 透镜"));
    const QJsonArray listed = o.value(QStringLiteral("items")).toArray();
    // The ids come back complete and in the saved order, the deleted item included.
    QCOMPARE(idsOf(listed), items);
    QCOMPARE(listed.at(0).toObject().value(QStringLiteral("name")).toString(),
             QStringLiteral("凸透镜成像.pdf"));
    // An item that is still there has no such key at all, rather than one set to false.
    QVERIFY(!listed.at(0).toObject().contains(QStringLiteral("missing")));
    QVERIFY(listed.at(1).toObject().value(QStringLiteral("missing")).toBool());

    // Saved again under the same name: replaced, not added.
    set.insert(QStringLiteral("items"), QJsonArray{idOf("axb.txt")});
    QCOMPARE(ask("PUT", "/api/sets/" + name, kTeacher, true, QJsonDocument(set).toJson()).status,
             200);
    QCOMPARE(idsOf(ask("GET", "/api/sets/" + name).json().value(QStringLiteral("items")).toArray()),
             QStringList{idOf("axb.txt")});
    QCOMPARE(ask("GET", "/api/sets").json().value(QStringLiteral("sets")).toArray().size(), 2);

    QCOMPARE(ask("DELETE", "/api/sets/" + name, kTeacher, false).status, 403);
    QCOMPARE(ask("DELETE", "/api/sets/" + name, kTeacher, true).status, 200);
    QCOMPARE(ask("GET", "/api/sets/" + name).status, 404);
    QCOMPARE(ask("DELETE", "/api/sets/" + name, kTeacher, true).status, 404);
    // What remains is the set called other.
    QCOMPARE(ask("GET", "/api/sets").json().value(QStringLiteral("sets")).toArray().size(), 1);
}

void tst_ServerLibrary::setsOutOfBoundsAreRefused_data()
{
    QTest::addColumn<QByteArray>("body");

    // Builds a body with all three fields, so that a row can put its fault into one of them.
    const auto body = [](const QString& kind, const QString& title, const QJsonArray& items) {
        return QJsonDocument(QJsonObject{{QStringLiteral("kind"), kind},
                                         {QStringLiteral("title"), title},
                                         {QStringLiteral("items"), items}})
            .toJson();
    };
    QJsonArray tooMany;
    // The loop includes its bound and so makes one item more than is allowed.
    for (int i = 0; i <= CoursewareSets::kMostItems; ++i) {
        tooMany.append(QStringLiteral("x%1.txt").arg(i));
    }
    QTest::newRow("not JSON") << QByteArray("{kind:");
    QTest::newRow("no item list") << QByteArray("{\"kind\":\"courseware\"}");
    QTest::newRow("unknown kind") << body(QStringLiteral("lesson"), QStringLiteral("t"), {});
    // One character over the limit. This character is one UTF-16 unit, so the length of the
    // QString is the number of characters.
    QTest::newRow("title too long") << body(QStringLiteral("courseware"),
                                            QString(CoursewareSets::kLongestTitle + 1, u'题'), {});
    QTest::newRow("too many items")
        << body(QStringLiteral("exercises"), QStringLiteral("t"), tooMany);
    // The id is refused when the set is saved, and not only when someone opens the item later.
    QTest::newRow("an id that climbs")
        << body(QStringLiteral("courseware"), QStringLiteral("t"), {QStringLiteral("../Data.mdb")});
    // The 3 is a number in the JSON array. It must not be turned into text or quietly left out.
    QTest::newRow("an id that is no text")
        << body(QStringLiteral("courseware"), QStringLiteral("t"), {3});
}

void tst_ServerLibrary::setsOutOfBoundsAreRefused()
{
    QFETCH(QByteArray, body);
    const QByteArray user = kAdmin; // who keeps no sets
    // The request carries a valid token, so the refusal can only come from the body.
    const Answer a = ask("PUT", "/api/sets/bad", user, true, body);
    QCOMPARE(a.status, 400);
    QVERIFY(!a.json().value(QStringLiteral("error")).toString().isEmpty());
    // Nothing was written.
    QCOMPARE(ask("GET", "/api/sets", user).json().value(QStringLiteral("sets")).toArray().size(),
             0);
}

void tst_ServerLibrary::setFileNamesStayInTheirFolder_data()
{
    // The names of the rows become folder names in the test. They have to differ, so that each row
    // starts with an empty folder, and stay plain ASCII.
    QTest::addColumn<QString>("user");
    QTest::newRow("Chinese") << QStringLiteral("王老师");
    QTest::newRow("parent folder") << QStringLiteral("..");
    QTest::newRow("separators") << QStringLiteral("../../etc/x\\y");
    // In UTF-8 this makes 900 bytes, while common file systems allow about 255 for one name, so
    // the name cannot be used in full.
    QTest::newRow("very long") << QString(300, u'长');
}

// Uses CoursewareSets directly, without a server, because a user's name decides which file is
// written.
void tst_ServerLibrary::setFileNamesStayInTheirFolder()
{
    QFETCH(QString, user);
    const QString folder =
        m_world->path(QStringLiteral("sets-") + QString::fromLatin1(QTest::currentDataTag()));
    CoursewareSets sets(folder);
    const QFileInfo file(sets.fileOf(user));
    // The file has to lie directly in the folder, neither above it nor in a folder below.
    QCOMPARE(file.absolutePath(), QFileInfo(folder).absoluteFilePath());
    QVERIFY(file.fileName().endsWith(QStringLiteral(".json")));
    // Names that differ in letter case only are one user, as at the login.
    QCOMPARE(sets.fileOf(user.toUpper()), sets.fileOf(user));

    const CoursewareSets::Set set{QStringLiteral("一"),
                                  QStringLiteral("exercises"),
                                  QStringLiteral("习题"),
                                  {QStringLiteral("a.txt")},
                                  {}};
    QCOMPARE(int(sets.put(user, set).result), int(CoursewareSets::Outcome::Done));
    // QFileInfo remembers what it has read from the disk. This is the first question that needs
    // the disk, so asking before the save would leave a stale answer.
    QVERIFY(file.exists());
    const auto back = sets.list(user);
    QVERIFY(back);
    QCOMPARE(back->size(), 1);
    QCOMPARE(back->at(0).items, set.items);
    // Hidden files are listed too, so a temporary file left behind by the save would be noticed.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{file.fileName()});
}

void tst_ServerLibrary::setsStopAtTheirLimitAndADamagedFileStays()
{
    CoursewareSets sets(m_world->path(QStringLiteral("sets-limits")));
    CoursewareSets::Set set{{}, QStringLiteral("courseware"), QStringLiteral("课"), {}, {}};
    // Fills the user's list exactly to its limit with the names 0, 1, 2 and so on. The name 7 used
    // below has to be among them, so the limit must be above seven.
    for (int i = 0; i < CoursewareSets::kMostSets; ++i) {
        set.name = QString::number(i);
        QCOMPARE(int(sets.put(QStringLiteral("王老师"), set).result),
                 int(CoursewareSets::Outcome::Done));
    }
    set.name = QStringLiteral("one more");
    const CoursewareSets::Outcome refused = sets.put(QStringLiteral("王老师"), set);
    // Refused means that a rule says no. Failed, further down, means that the file could not be
    // read.
    QCOMPARE(int(refused.result), int(CoursewareSets::Outcome::Refused));
    QVERIFY(!refused.error.isEmpty());
    // Replacing one of them is no new set.
    set.name = QStringLiteral("7");
    set.items = QStringList{QStringLiteral("a.txt")};
    QCOMPARE(int(sets.put(QStringLiteral("王老师"), set).result),
             int(CoursewareSets::Outcome::Done));
    // The replacement went through although the list was full, and the number of sets did not
    // change.
    QCOMPARE(sets.list(QStringLiteral("王老师"))->size(), CoursewareSets::kMostSets);

    // A file that is no longer JSON is reported, and neither read as empty nor written over.
    const QString file = sets.fileOf(QStringLiteral("李老师"));
    // QFile creates the file but not its folder. The folder is there because the sets above were
    // saved into it.
    QFile damaged(file);
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    damaged.write("{\"sets\": [ {\"name\"");
    damaged.close();
    QString error;
    QVERIFY(!sets.list(QStringLiteral("李老师"), &error));
    QVERIFY(!error.isEmpty());
    // Saving has to read the old sets first. If a damaged file counted as empty, this save would
    // replace it and lose whatever could still be recovered.
    QCOMPARE(int(sets.put(QStringLiteral("李老师"), set).result),
             int(CoursewareSets::Outcome::Failed));
    QCOMPARE(int(sets.remove(QStringLiteral("李老师"), set.name).result),
             int(CoursewareSets::Outcome::Failed));
    // Compares the bytes themselves, to show that neither the save nor the removal touched the
    // file.
    QVERIFY(damaged.open(QIODevice::ReadOnly));
    QCOMPARE(damaged.readAll(), QByteArray("{\"sets\": [ {\"name\""));
}

void tst_ServerLibrary::longListsAreCountedExactly()
{
    // More rows than a page and the rows read past it: the total is counted, not read.
    QString error;
    // These rows are not taken out again, so a test placed after this one would find them in its
    // lists.
    QVERIFY2(SyntheticLibrary::fill(CurrentDb(), 600, error), qPrintable(error));
    const QStringList whole = desktopIds(
        FindQuery(CurrentDb(), QStringLiteral("文件名"), QString(), QStringLiteral("全部")));
    QVERIFY(whole.size() > 600);
    // The first page, the second page, and one that begins three rows before the end. With 613
    // rows that offset is 610, and both the server's page and mid() give three rows instead of
    // five.
    for (const qint64 offset : {qint64(0), qint64(5), qint64(whole.size() - 3)}) {
        const Answer a =
            ask("GET", "/api/search?field=name&limit=5&offset=" + QByteArray::number(offset));
        QCOMPARE(a.status, 200);
        const QJsonObject o = a.json();
        QCOMPARE(o.value(QStringLiteral("total")).toInteger(), qint64(whole.size()));
        QCOMPARE(idsOf(o.value(QStringLiteral("rows")).toArray()), whole.mid(offset, 5));
    }
}

// Runs the tests with a QCoreApplication, so no display is needed. The class is defined in this
// source file, so the output of moc has to be included after it.
QTEST_GUILESS_MAIN(tst_ServerLibrary)
#include "tst_server_library.moc"
