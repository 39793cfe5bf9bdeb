#pragma once

// The TLS certificate the server shows: the one the configuration names (certificate + key,
// PEM), else a self-signed one the server makes on its first start and keeps in its state
// folder (EC P-256, valid for the host name and the listen address, the key readable by the
// server's user alone). A browser trusts a self-signed certificate only when told to; the
// administrator compares the fingerprint the server prints at start with the one the browser
// shows.

#include "core/Result.h"
#include "server/ServerOptions.h"

#include <QByteArray>
#include <QSslConfiguration>

namespace ServerCertificate {

// The server's TLS configuration (certificate and key in place). A failure names the file and
// what is wrong with it.
Result<QSslConfiguration> load(const ServerOptions& options);

// "AB:CD:..." of the certificate's DER encoding.
QByteArray fingerprint(const QSslCertificate& certificate);

// Makes a self-signed certificate for hostName and address into the two files (the key's
// mode 0600). Exposed for the tests.
Result<> generate(const QString& certificateFile, const QString& keyFile, const QString& hostName,
                  const QString& address);

} // namespace ServerCertificate
