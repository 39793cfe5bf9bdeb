#pragma once

#include "support/FakeDialogs.h"
#include "support/FakePlatform.h"

#include <QTemporaryDir>

// One test's own world: a temporary program folder (where the settings file and a
// database beside the program live), a desktop and per-user folders, scripted dialogs and
// a fake platform, and a clean shared state. Make one per test function.
class TestWorld
{
public:
    TestWorld();
    ~TestWorld();

    QString root() const { return m_dir.path(); }
    // A path inside the world (made of "/"-separated parts below the root).
    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    // A new library made by the program's own code, with user "admin" / password "secret".
    // On the server engine it is a new server database, remembered in the settings with the
    // library folder "Attachment" beside where the file would have been; returns its path
    // or address.
    QString makeLibrary(const QString& relativePath = QStringLiteral("program/Data.mdb"));
    QString makeServerLibrary(const QString& libraryFolder);
    // An empty database on the test server, and remembering one as the program's library.
    static QString newServerDatabase();
    void rememberServerLibrary(const QString& address, const QString& libraryFolder);
    // Writes a file (making its folders) and returns its full path.
    QString writeFile(const QString& relativePath, const QByteArray& contents);

    FakeDialogs dialogs;
    FakePlatform platform;

private:
    QTemporaryDir m_dir;
};
