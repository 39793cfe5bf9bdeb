#include "support/TestWorld.h"

#include "app/SharedState.h"
#include "storage/NewLibrary.h"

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
}

TestWorld::~TestWorld()
{
    ResetSharedState();
    Shared() = SharedState();
}

QString TestWorld::makeLibrary(const QString& relativePath)
{
    const QString file = path(relativePath);
    const QString error =
        CreateLibrary(file, QStringLiteral("admin"), QStringLiteral("secret"));
    if (!error.isEmpty()) {
        qFatal("could not make a test library: %s", qPrintable(error));
    }
    return file;
}

QString TestWorld::writeFile(const QString& relativePath, const QByteArray& contents)
{
    const QString file = path(relativePath);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(contents) != contents.size()) {
        qFatal("could not write %s", qPrintable(file));
    }
    return file;
}
