/*
 * Tells server addresses from file paths and turns an address into the settings of a PostgreSQL
 * connection. ConfigureServerConnection only sets these up and leaves opening to the caller; when
 * an option is refused, the host, user and database name have already been set.
 */
#include "storage/DatabaseAddress.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QUrl>
#include <QUrlQuery>

bool IsServerAddress(const QString& path)
{
    // Trimmed as in ConfigureServerConnection, so both judge the same text.
    const QString p = path.trimmed();
    return p.startsWith(QStringLiteral("postgresql://"), Qt::CaseInsensitive) ||
           p.startsWith(QStringLiteral("postgres://"), Qt::CaseInsensitive);
}

QString ShownDatabase(const QString& path)
{
    return IsServerAddress(path) ? path : QDir::toNativeSeparators(path);
}

Result<> ConfigureServerConnection(QSqlDatabase& db, const QString& address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid()) {
        return Fail(QStringLiteral("数据库地址的写法不对:%1").arg(url.errorString()));
    }
    if (!url.password().isEmpty()) {
        // The address is remembered in the settings file; a password there would be stored in the
        // clear.
        return Fail(QStringLiteral(
            "数据库地址里不能写密码。请把密码放在 ~/.pgpass(或 PGPASSFILE 指定的文件)中。"));
    }
    // The path "/kelvastra" loses its leading slash; a further slash cannot belong to the name and
    // is refused.
    const QString name = url.path().mid(1);
    if (name.isEmpty() || name.contains(u'/')) {
        return Fail(
            QStringLiteral("数据库地址里缺少数据库名,例如 postgresql://teacher@server/kelvastra"));
    }
    db.setHostName(url.host().isEmpty() ? QStringLiteral("localhost") : url.host());
    // QUrl gives -1 when the address has no port, and the driver's default then stays.
    if (url.port() > 0) {
        db.setPort(url.port());
    }
    if (!url.userName().isEmpty()) {
        db.setUserName(url.userName());
    }
    db.setDatabaseName(name);
    // Options libpq understands pass through; a server that does not answer is given up
    // on after a while instead of hanging the program.
    QStringList options;
    bool timeout = false;
    for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        static const QStringList allowed = {
            QStringLiteral("sslmode"),
            QStringLiteral("sslrootcert"),
            QStringLiteral("sslcert"),
            QStringLiteral("sslkey"),
            QStringLiteral("connect_timeout"),
            QStringLiteral("application_name"),
            QStringLiteral("service"),
            QStringLiteral("passfile"),
            QStringLiteral("target_session_attrs"),
        };
        // Options are joined with ';' and libpq separates its settings by spaces, so a value with
        // such a character could bring in an option outside the list.
        if (!allowed.contains(key) || value.contains(u';') || value.contains(u' ') ||
            value.contains(u'\'')) {
            return Fail(QStringLiteral("数据库地址里的选项“%1”不能使用").arg(key));
        }
        options << key + u'=' + value;
        timeout = timeout || key == QStringLiteral("connect_timeout");
    }
    if (!timeout) {
        options << QStringLiteral("connect_timeout=10");
    }
    db.setConnectOptions(options.join(u';'));
    return Ok();
}

QString DatabaseFolderOf(const QString& databasePath)
{
    const QString path = QDir::fromNativeSeparators(databasePath);
    const qsizetype cut = path.lastIndexOf(u'/');
    // Keeps the separator: "a/b.db" gives "a/".
    return cut < 0 ? QString() : path.left(cut + 1);
}
