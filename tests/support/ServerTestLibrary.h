#pragma once

// What the server's suites and benchmarks do with a KelvastraServer of their own: set it up on
// loopback, log in as the page does, and put items into its library whose files are real files
// of the tests. Header-only: kelvastra_testsupport links no part of the server.

#include "server/ServerOptions.h"
#include "storage/DatabaseConnection.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

// A server over library and its folder attachments, on loopback ports the system chooses (for
// suites running side by side), in plain HTTP, keeping its state in stateFolder.
inline ServerOptions LibraryServerOptions(const QString& library, const QString& attachments,
                                          const QString& stateFolder, int workers)
{
    ServerOptions options;
    options.library = library;
    options.attachments = attachments;
    options.listenAddress = QHostAddress(QHostAddress::LocalHost);
    options.listenPort = 0;
    options.contentAddress = options.listenAddress;
    options.contentPort = 0;
    options.stateFolder = stateFolder;
    options.insecureHttp = true;
    options.workers = workers;
    return options;
}

// Logs name in at the server whose main origin is mainOrigin ("http://127.0.0.1:PORT"), as the
// page does; the session cookie ("kv_session=..."), empty when the login failed.
inline QByteArray LogIn(QNetworkAccessManager& network, const QString& mainOrigin,
                        const QString& name, const QString& password)
{
    QNetworkRequest request(QUrl(mainOrigin + QStringLiteral("/api/login")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Origin", mainOrigin.toUtf8());
    QNetworkReply* reply =
        network.post(request, QJsonDocument(QJsonObject{{QStringLiteral("name"), name},
                                                        {QStringLiteral("password"), password}})
                                  .toJson(QJsonDocument::Compact));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    QByteArray cookie;
    for (const auto& [header, value] : reply->rawHeaderPairs()) {
        if (header.compare("Set-Cookie", Qt::CaseInsensitive) == 0 &&
            value.startsWith("kv_session=")) {
            cookie = value.left(value.indexOf(';'));
        }
    }
    reply->deleteLater();
    return cookie;
}

// Records the file at source as an item of the library stored as id (a stored name) in the
// library folder attachments. False when either fails.
inline bool AddStoredItem(DatabaseConnection& db, const QString& attachments, const QString& source,
                          const QString& id)
{
    QDir().mkpath(attachments);
    return QFile::copy(source, QDir(attachments).filePath(id)) &&
           db.Execute(QStringLiteral("INSERT INTO tblAttachment (FileName, SaveFileName, "
                                     "FolderName, tblFileKind, title, CurrentUser) "
                                     "VALUES (?, ?, ?, ?, ?, ?)"),
                      {QFileInfo(source).fileName(), id, QStringLiteral("/home/王老师"), 1,
                       QStringLiteral("导入文本"), QStringLiteral("王老师")});
}
