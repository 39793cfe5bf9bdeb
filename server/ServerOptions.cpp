/*
 * Turns the command line and an optional INI file into one checked ServerOptions, or into a
 * message saying what is wrong. fromCommandLine() collects the texts of both sources in one map,
 * then converts and checks them in an order that matters: the content site's defaults and the host
 * name are derived from the listen address, so that is parsed first. The first problem found ends
 * the work, so a caller gets either a complete set of options or an error. mainOrigin() and
 * contentOrigin() later build the two sites' addresses from the result.
 */
#include "server/ServerOptions.h"

#include "storage/DatabaseAddress.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QHostInfo>
#include <QSettings>
#include <QThread>

namespace {

QString OriginOf(bool insecure, const QString& host, quint16 port)
{
    const bool v6 = host.contains(QLatin1Char(':'));
    return QStringLiteral("%1://%2:%3")
        .arg(insecure ? QStringLiteral("http") : QStringLiteral("https"),
             v6 ? QLatin1Char('[') + host + QLatin1Char(']') : host)
        .arg(port);
}

// The default folder of the server's own files: the one systemd made for the service
// (StateDirectory=), else one in the user's data folder.
QString DefaultStateFolder()
{
    // systemd puts several paths into this variable, separated by colons, when a unit names
    // several state directories; the first is used.
    const QString systemd = qEnvironmentVariable("STATE_DIRECTORY").section(QLatin1Char(':'), 0, 0);
    if (!systemd.isEmpty()) {
        return systemd;
    }
    return QDir::homePath() + QStringLiteral("/.local/share/kelvastra-server");
}

// Accepts whole numbers from 1 to most. Text that is no integer, or too big for 64 bits, fails in
// toLongLong; the upper bound also lets callers multiply or narrow the result without overflow.
Result<qint64> PositiveNumber(const QString& text, const QString& name, qint64 most)
{
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    if (!ok || n <= 0 || n > most) {
        return Fail(QStringLiteral("%1 的值“%2”不对:要一个 1 到 %3 之间的整数。")
                        .arg(name, text)
                        .arg(most));
    }
    return n;
}

} // namespace

// Writes address and port only when the whole text is good, so on false the caller's values are
// unchanged. Port 0 passes.
bool ParseListenAddress(const QString& text, QHostAddress& address, quint16& port)
{
    // The last colon separates the port, since an IPv6 address has colons itself: "[::1]:8443"
    // splits into "[::1]" and 8443.
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) {
        return false;
    }
    QString host = text.left(colon);
    bool ok = false;
    const uint p = text.mid(colon + 1).toUInt(&ok);
    if (!ok || p > 65535) {
        return false;
    }
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) {
        host = host.mid(1, host.size() - 2);
    }
    // An empty host, as in ":8443", means all interfaces.
    QHostAddress parsed = host.isEmpty() ? QHostAddress(QHostAddress::Any) : QHostAddress(host);
    // QHostAddress reads numeric addresses and looks up no names, so "localhost" is translated by
    // hand; other host names end up null and are refused below.
    if (host == QLatin1String("localhost")) {
        parsed = QHostAddress(QHostAddress::LocalHost);
    }
    if (parsed.isNull()) {
        return false;
    }
    address = parsed;
    port = quint16(p);
    return true;
}

QString ServerOptions::mainOrigin() const
{
    return OriginOf(insecureHttp, hostName, listenPort);
}

// Both origins use the same hostName, even if the two sites listen on different addresses, so the
// port is what tells them apart for the browser.
QString ServerOptions::contentOrigin() const
{
    return OriginOf(insecureHttp, hostName, contentPort);
}

// The first argument has to be the program's name, which the parser skips. With --help or
// --version the call does not return: Qt prints the text and ends the process.
Result<ServerOptions> ServerOptions::fromCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "kelvastra-server:把积件库(SQLite 文件或 PostgreSQL 服务器上的库)提供给浏览器使用。"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("显示这段说明。"));
    parser.addOption(help);
    parser.addVersionOption();
    // One table serves both sources: key is the option's name on the command line and also its key
    // in the INI file, so an entry added here is read from both.
    struct Named
    {
        const char* key;
        QString valueName;
        QString text;
    };
    const QList<Named> named{
        {"library", QStringLiteral("ADDRESS"), QStringLiteral("积件库的数据库文件或服务器地址")},
        {"attachments", QStringLiteral("DIR"),
         QStringLiteral("积件文件夹(文件数据库默认用它旁边的 Attachment)")},
        {"listen", QStringLiteral("ADDR:PORT"),
         QStringLiteral("主站点监听的地址和端口(默认 0.0.0.0:8443)")},
        {"content-listen", QStringLiteral("ADDR:PORT"),
         QStringLiteral("内容站点监听的地址和端口(默认主站点端口加一)")},
        {"config", QStringLiteral("FILE"), QStringLiteral("配置文件(INI,键名同这些选项)")},
        {"certificate", QStringLiteral("FILE"),
         QStringLiteral("TLS 证书(PEM);不给时用状态文件夹里自己生成的证书")},
        {"key", QStringLiteral("FILE"), QStringLiteral("证书的私钥(PEM)")},
        {"state", QStringLiteral("DIR"), QStringLiteral("服务器自己的文件放在哪个文件夹")},
        {"upload-limit-mb", QStringLiteral("MB"), QStringLiteral("上传文件的最大大小(默认 2048)")},
        {"workers", QStringLiteral("N"), QStringLiteral("工作线程数(默认每个处理器核心一个)")},
        {"session-hours", QStringLiteral("H"), QStringLiteral("登录保持多少小时(默认 12)")},
        {"host-name", QStringLiteral("NAME"),
         QStringLiteral("浏览器访问服务器用的名字(写进证书和网址)")},
    };
    for (const Named& n : named) {
        parser.addOption(QCommandLineOption(QString::fromLatin1(n.key), n.text, n.valueName));
    }
    const QCommandLineOption insecure(QStringLiteral("insecure-http"),
                                      QStringLiteral("不用 TLS(只用于本机上的测试)"));
    parser.addOption(insecure);
    // parse() reports failure to the caller, where process() would print its own message and exit.
    if (!parser.parse(arguments)) {
        // The parser's own words are English: only what went wrong is taken from it.
        const QStringList unknown = parser.unknownOptionNames();
        return Fail(unknown.isEmpty()
                        ? QStringLiteral("命令行不对:有个选项后面缺少它的值。用 --help 查看用法。")
                        : QStringLiteral("命令行不对:没有“%1”这个选项。用 --help 查看用法。")
                              .arg(unknown.first()));
    }
    // Asked before anything is checked, so that help and version work without a library being
    // given.
    if (parser.isSet(help)) {
        parser.showHelp(0);
    }
    if (parser.isSet(QStringLiteral("version"))) {
        parser.showVersion();
    }
    if (!parser.positionalArguments().isEmpty()) {
        return Fail(QStringLiteral("命令行不对:多余的参数“%1”。用 --help 查看用法。")
                        .arg(parser.positionalArguments().join(QLatin1Char(' '))));
    }

    // The config file first, the command line over it.
    QHash<QString, QString> values;
    if (parser.isSet(QStringLiteral("config"))) {
        const QString file = parser.value(QStringLiteral("config"));
        // QSettings treats a missing file as an empty one without an error, so its existence is
        // tested separately.
        if (!QFileInfo(file).isFile()) {
            return Fail(QStringLiteral("配置文件“%1”不存在。").arg(file));
        }
        QSettings ini(file, QSettings::IniFormat);
        if (ini.status() != QSettings::NoError) {
            return Fail(QStringLiteral("配置文件“%1”读不出来或格式不对。").arg(file));
        }
        for (const Named& n : named) {
            const QString key = QString::fromLatin1(n.key);
            if (ini.contains(key)) {
                values[key] = ini.value(key).toString().trimmed();
            }
        }
    }
    // With workers=4 in the file and --workers 8 on the command line, 8 wins. An option set to an
    // empty text also replaces the file's value.
    for (const Named& n : named) {
        const QString key = QString::fromLatin1(n.key);
        if (parser.isSet(key)) {
            values[key] = parser.value(key);
        }
    }

    ServerOptions o;
    // Not in the table above, so TLS can be switched off on the command line but not from the
    // config file.
    o.insecureHttp = parser.isSet(insecure);
    o.library = values.value(QStringLiteral("library"));
    if (o.library.isEmpty()) {
        return Fail(QStringLiteral("没有指定积件库:请用 --library 给出数据库文件或服务器地址。"));
    }
    // A server address is passed on without a connection attempt; a file is checked here, so a
    // mistyped path is reported at start.
    if (!IsServerAddress(o.library) && !QFileInfo(o.library).isFile()) {
        return Fail(QStringLiteral("积件库的数据库文件“%1”不存在。").arg(o.library));
    }
    o.attachments = values.value(QStringLiteral("attachments"));
    // For a library /data/lib.db this gives /data/Attachment. A database server has no
    // neighbouring folder, so there the value stays empty and is refused next.
    if (o.attachments.isEmpty() && QFileInfo(o.library).isFile()) {
        o.attachments = QFileInfo(o.library).absolutePath() + QStringLiteral("/Attachment");
    }
    if (o.attachments.isEmpty()) {
        return Fail(QStringLiteral("服务器数据库的积件文件夹要用 --attachments 指定。"));
    }
    if (!QFileInfo(o.attachments).isDir()) {
        return Fail(QStringLiteral("积件文件夹“%1”不存在。").arg(o.attachments));
    }
    // absolutePath() makes a relative folder independent of later changes of the working
    // directory. The stored path ends in a slash whether or not the given one did.
    o.attachments = QDir(o.attachments).absolutePath() + QLatin1Char('/');

    // Without a value the address and port that ServerOptions starts with are kept.
    if (values.contains(QStringLiteral("listen")) &&
        !ParseListenAddress(values[QStringLiteral("listen")], o.listenAddress, o.listenPort)) {
        return Fail(QStringLiteral("listen 的值“%1”不对:要写成 地址:端口,例如 0.0.0.0:8443。")
                        .arg(values[QStringLiteral("listen")]));
    }
    // Defaults for the content site, replaced below if content-listen is given: main port 8443
    // leads to 8444. Port 0 lets the system choose, so it is handed on as 0 and not turned into 1.
    o.contentAddress = o.listenAddress;
    o.contentPort = o.listenPort == 0 ? 0 : quint16(o.listenPort + 1);
    if (values.contains(QStringLiteral("content-listen")) &&
        !ParseListenAddress(values[QStringLiteral("content-listen")], o.contentAddress,
                            o.contentPort)) {
        return Fail(
            QStringLiteral("content-listen 的值“%1”不对:要写成 地址:端口,例如 0.0.0.0:8444。")
                .arg(values[QStringLiteral("content-listen")]));
    }
    // Refused even when the two addresses differ: with a shared host name, equal ports would make
    // both sites one origin and end their separation in the browser. Two zeros are allowed, as the
    // system then picks the ports.
    if (o.listenPort != 0 && o.listenPort == o.contentPort) {
        return Fail(QStringLiteral("主站点和内容站点不能用同一个端口 %1。").arg(o.listenPort));
    }

    o.certificateFile = values.value(QStringLiteral("certificate"));
    o.keyFile = values.value(QStringLiteral("key"));
    // True when exactly one of the two is given. ServerCertificate::load() relies on this, as it
    // looks at the certificate's name alone to decide whether to use its own pair.
    if (o.certificateFile.isEmpty() != o.keyFile.isEmpty()) {
        return Fail(QStringLiteral("certificate 和 key 要一起给出:证书和它的私钥。"));
    }
    o.stateFolder = values.value(QStringLiteral("state"));
    if (o.stateFolder.isEmpty()) {
        o.stateFolder = DefaultStateFolder();
    }
    o.stateFolder = QDir(o.stateFolder).absolutePath();

    if (values.contains(QStringLiteral("upload-limit-mb"))) {
        const auto mb = PositiveNumber(values[QStringLiteral("upload-limit-mb")],
                                       QStringLiteral("upload-limit-mb"), 1024 * 1024);
        if (!mb) {
            return Fail(mb.error());
        }
        // The multiplication is done in 64 bits: 2048 gives 2147483648, already beyond a 32-bit
        // int, and the largest value allowed gives 2^40.
        o.uploadLimitBytes = *mb * 1024 * 1024;
    }
    o.workers = QThread::idealThreadCount();
    if (values.contains(QStringLiteral("workers"))) {
        const auto n =
            PositiveNumber(values[QStringLiteral("workers")], QStringLiteral("workers"), 256);
        if (!n) {
            return Fail(n.error());
        }
        o.workers = int(*n);
    }
    if (values.contains(QStringLiteral("session-hours"))) {
        // At most 8760 hours, a year.
        const auto h = PositiveNumber(values[QStringLiteral("session-hours")],
                                      QStringLiteral("session-hours"), 24 * 365);
        if (!h) {
            return Fail(h.error());
        }
        o.sessionHours = int(*h);
    }
    o.hostName = values.value(QStringLiteral("host-name"));
    // This name goes into the certificate and both origins, so it should be one that browsers can
    // reach. A single listen address serves as its own name; a wildcard names no machine, so the
    // computer's host name is taken instead.
    if (o.hostName.isEmpty()) {
        const bool oneAddress = o.listenAddress != QHostAddress(QHostAddress::Any) &&
                                o.listenAddress != QHostAddress(QHostAddress::AnyIPv4) &&
                                o.listenAddress != QHostAddress(QHostAddress::AnyIPv6);
        o.hostName = oneAddress ? o.listenAddress.toString() : QHostInfo::localHostName();
    }
    return o;
}
