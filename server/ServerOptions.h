#pragma once

// How kelvastra-server was asked to run: the library it serves (an SQLite file or a PostgreSQL
// address, and the library folder), where its two origins listen (the main one for the pages
// and the API, the content one, cookie-less, for the items' own pages), its TLS certificate and
// its own folder. Read from the command line, over the keys of the same names in an INI file
// (--config); the command line wins.

#include "core/Result.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>

struct ServerOptions
{
    QString library;
    QString attachments;
    QHostAddress listenAddress = QHostAddress::Any;
    quint16 listenPort = 8443;
    QHostAddress contentAddress = QHostAddress::Any;
    quint16 contentPort = 8444; // listenPort + 1 unless given
    QString certificateFile;    // empty: a self-signed one made in stateFolder
    QString keyFile;
    QString stateFolder;
    qint64 uploadLimitBytes = 2048LL * 1024 * 1024;
    int workers = 0; // threads of the worker pool; 0: one per core
    int sessionHours = 12;
    bool insecureHttp = false; // plain HTTP, for tests on the loopback only
    // The name the browsers reach the server by: in the certificate and in the origins' URLs.
    // The listen address when that is one address, else the machine's host name.
    QString hostName;

    // The origins as a browser names them: "https://host:port" (http with insecureHttp).
    QString mainOrigin() const;
    QString contentOrigin() const;

    // The options of a command line (program name first). A failure is a Chinese sentence
    // naming the option and what is wrong with it; --help and --version are answered by the
    // parser itself.
    static Result<ServerOptions> fromCommandLine(const QStringList& arguments);
};

// "ADDR:PORT", "[v6]:PORT" or ":PORT" (every address). False when it is not one of them.
bool ParseListenAddress(const QString& text, QHostAddress& address, quint16& port);
