/*
 * Sets up and clears away the surroundings of one test: folders under a temporary root, the fake
 * platform pointing at them, and the process-wide shared state and database error handler. Because
 * those last two belong to the whole process, two worlds alive at once would disturb each other.
 * The library makers also leave their new library in the shared state as the one in use, and a
 * failure to set something up ends the process through qFatal.
 */
#include "support/TestWorld.h"

#include "app/DatabaseErrorMessages.h"
#include "core/PasswordHash.h"
#include "storage/NewLibrary.h"
#include "storage/Settings.h"
#include "storage/SharedState.h"
#include "support/PgServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

TestWorld::TestWorld()
{
    QDir root(m_dir.path());
    for (const char* sub : {"program", "desktop", "config", "data"}) {
        root.mkpath(QString::fromLatin1(sub));
    }
    platform.program = root.filePath(QStringLiteral("program"));
    platform.desktop = root.filePath(QStringLiteral("desktop"));
    platform.userConfig = root.filePath(QStringLiteral("config"));
    platform.userData = root.filePath(QStringLiteral("data"));
    ResetSharedState();
    Shared() = SharedState();
    // The world is the program's: its database failures are told as the program tells them.
    DatabaseErrorMessages::installForProgram();
}

TestWorld::~TestWorld()
{
    // This runs before the members are destroyed, so the shared state has let go of the library by
    // the time the temporary folder is removed.
    ResetSharedState();
    Shared() = SharedState();
    DatabaseErrorHandler::install(nullptr);
}

QString TestWorld::makeLibrary(const QString& relativePath)
{
    const QString file = path(relativePath);
    // On the server only the folder of relativePath counts, not its file name: "program/Data.mdb"
    // leads to "program/Attachment" below the root.
    if (TestOnServer()) {
        return makeServerLibrary(QFileInfo(file).absolutePath() + QStringLiteral("/Attachment"));
    }
    const Result<> made =
        CreateLibrary(file, QStringLiteral("admin"), HashPassword(QStringLiteral("secret")));
    if (!made) {
        qFatal("could not make a test library: %s", qPrintable(made.error()));
    }
    // The library in use, as the login would have located it.
    Shared().DatabasePath = file;
    Shared().AttachmentFolder = QFileInfo(file).absolutePath() + QStringLiteral("/Attachment/");
    return file;
}

QString TestWorld::makeServerLibrary(const QString& libraryFolder)
{
    const QString address = newServerDatabase();
    const Result<> made =
        CreateLibrary(address, QStringLiteral("admin"), HashPassword(QStringLiteral("secret")));
    if (!made) {
        qFatal("could not make a test library: %s", qPrintable(made.error()));
    }
    rememberServerLibrary(address, libraryFolder);
    Shared().DatabasePath = address;
    // The shared state holds the folder with a slash at its end, as for a file library, whereas
    // the setting is written without one.
    Shared().AttachmentFolder = libraryFolder + u'/';
    return address;
}

QString TestWorld::newServerDatabase()
{
    PgServer* server = PgServer::instance();
    // qFatal does not return, so server is not null below.
    if (!server) {
        qFatal("no PostgreSQL test server: %s", qPrintable(PgServer::startError()));
    }
    return server->createDatabase();
}

void TestWorld::rememberServerLibrary(const QString& address, const QString& libraryFolder)
{
    QDir().mkpath(libraryFolder);
    WriteSetting(QStringLiteral("DataBaseFilePath"), address);
    WriteSetting(QStringLiteral("AttachmentFolder"), libraryFolder);
}

QString TestWorld::writeFile(const QString& relativePath, const QByteArray& contents)
{
    const QString file = path(relativePath);
    // The file's folder must exist first, as opening a file for writing does not make it.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(contents) != contents.size()) {
        qFatal("could not write %s", qPrintable(file));
    }
    return file;
}
