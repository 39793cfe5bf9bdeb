/*
 * Supplies the TLS setup for the server, making a key and certificate when none is configured.
 * load() settles which two files to use, has generate() fill them if either is absent, then reads
 * both back, so that made and configured pairs go through the same parsing. generate() builds the
 * certificate in memory with OpenSSL and writes files only after signing has succeeded. The key,
 * the certificate and the PEM buffers sit in unique_ptrs, so an early return releases them.
 */
#include "server/ServerCertificate.h"

#include "core/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSaveFile>
#include <QSslCertificate>
#include <QSslKey>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

// Takes the C free function as a template argument, so the deleter has no state and needs no
// function pointer stored beside the object.
template <class T, void (*Free)(T*)> struct Freer
{
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Freer<X509, X509_free>>;
using Ext = std::unique_ptr<X509_EXTENSION, Freer<X509_EXTENSION, X509_EXTENSION_free>>;

// BIO_free returns an int and so does not fit Freer's void(*)(T*); this wrapper drops the result.
void FreeBio(BIO* b)
{
    BIO_free(b);
}
using Bio = std::unique_ptr<BIO, Freer<BIO, FreeBio>>;

// The data pointer still belongs to the BIO; the QByteArray is a copy that outlives it.
QByteArray BioBytes(BIO* bio)
{
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(n));
}

// The certificate is given as both issuer and subject, as it signs itself. "hash" is computed from
// the subject's public key, so the key must be set before this is called. X509_add_ext stores a
// copy, which is why ext still frees its own.
bool AddExtension(X509* cert, int nid, const QByteArray& value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    Ext ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.constData()));
    return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

// QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves an
// existing file as it was. A write error is remembered and makes commit() fail, hence the
// unchecked write().
Result<> WriteFile(const QString& path, const QByteArray& bytes, bool secret)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return Fail(QStringLiteral("无法写入“%1”:没有写的权限,或者文件夹不存在。").arg(path));
    }
    if (secret) {
        // Private before the key is in it, not after.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    file.write(bytes);
    if (!file.commit()) {
        return Fail(QStringLiteral("无法写入“%1”:磁盘满了,或者没有写的权限。").arg(path));
    }
    if (secret && !MakePrivateFile(path)) {
        return Fail(QStringLiteral("无法把“%1”设为只有服务器自己能读。").arg(path));
    }
    return {};
}

} // namespace

namespace ServerCertificate {

QByteArray fingerprint(const QSslCertificate& certificate)
{
    return certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper();
}

Result<> generate(const QString& certificateFile, const QString& keyFile, const QString& hostName,
                  const QString& address)
{
    const QString failed = QStringLiteral("无法生成服务器的自签名证书");
    Key key(EVP_EC_gen("P-256"));
    Cert cert(X509_new());
    if (!key || !cert) {
        return Fail(failed + QStringLiteral("(生成密钥失败)。"));
    }
    // The field counts from zero: 2 means X.509 v3, the version that allows the extensions added
    // below.
    X509_set_version(cert.get(), 2);
    // A random serial: a browser refuses two certificates of one issuer with the same serial.
    unsigned char serial[16];
    {
        QFile urandom(QStringLiteral("/dev/urandom"));
        if (!urandom.open(QIODevice::ReadOnly) ||
            urandom.read(reinterpret_cast<char*>(serial), 16) != 16) {
            return Fail(failed + QStringLiteral("(读不到随机数)。"));
        }
        // With the top bit clear, the serial's DER integer needs no extra zero byte in front and
        // stays within 16 bytes.
        serial[0] &= 0x7f;
    }
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Valid from an hour ago, so that a client whose clock runs a little behind does not find the
    // certificate not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60 * 60);
    // Ten years: a school server's certificate outlives many lessons; the administrator
    // replaces it by deleting the files.
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 60 * 60);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    // A common name holds at most 64 characters. The uncut host name goes into the subject
    // alternative names, which are what browsers compare.
    const QByteArray cn = hostName.toUtf8().left(64);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(cn.constData()), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("kelvastra-server"), -1, -1,
                               0);
    // Issuer equal to subject is what marks the certificate as self-signed.
    X509_set_issuer_name(cert.get(), name);

    QByteArrayList names;
    const auto addName = [&names](const QString& n) {
        if (n.isEmpty()) {
            return;
        }
        const QHostAddress ip(n);
        const QByteArray entry = ip.isNull() ? "DNS:" + n.toUtf8() : "IP:" + ip.toString().toUtf8();
        if (!names.contains(entry)) {
            names.append(entry);
        }
    };
    addName(hostName);
    const QHostAddress listen(address);
    // A wildcard address means "all interfaces" and is nothing a browser could connect to by name,
    // so it is left out.
    if (!listen.isNull() && listen != QHostAddress(QHostAddress::Any) &&
        listen != QHostAddress(QHostAddress::AnyIPv4) &&
        listen != QHostAddress(QHostAddress::AnyIPv6)) {
        addName(address);
    }
    addName(QStringLiteral("localhost"));
    addName(QStringLiteral("127.0.0.1"));
    if (!AddExtension(cert.get(), NID_subject_alt_name, names.join(',')) ||
        !AddExtension(cert.get(), NID_basic_constraints, "critical,CA:FALSE") ||
        !AddExtension(cert.get(), NID_key_usage, "critical,digitalSignature") ||
        !AddExtension(cert.get(), NID_ext_key_usage, "serverAuth") ||
        !AddExtension(cert.get(), NID_subject_key_identifier, "hash")) {
        return Fail(failed + QStringLiteral("(证书的扩展项不对)。"));
    }
    // Signing comes last because the signature covers all the fields set above. On success the
    // return value is the signature's size, not 1.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) {
        return Fail(failed + QStringLiteral("(签名失败)。"));
    }
    Bio certPem(BIO_new(BIO_s_mem()));
    Bio keyPem(BIO_new(BIO_s_mem()));
    if (!certPem || !keyPem || PEM_write_bio_X509(certPem.get(), cert.get()) != 1 ||
        PEM_write_bio_PrivateKey(keyPem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) !=
            1) {
        return Fail(failed + QStringLiteral("(写出 PEM 失败)。"));
    }
    // The key first: a certificate without its key is worse than none (the next start would
    // not make a new pair).
    if (const Result<> k = WriteFile(keyFile, BioBytes(keyPem.get()), true); !k) {
        return k;
    }
    return WriteFile(certificateFile, BioBytes(certPem.get()), false);
}

Result<QSslConfiguration> load(const ServerOptions& options)
{
    QString certificateFile = options.certificateFile;
    QString keyFile = options.keyFile;
    // Only the certificate's name is tested: ServerOptions::fromCommandLine() refuses one of the
    // two files without the other.
    if (certificateFile.isEmpty()) {
        if (!QDir().mkpath(options.stateFolder)) {
            return Fail(
                QStringLiteral("无法建立服务器的状态文件夹“%1”。").arg(options.stateFolder));
        }
        certificateFile = options.stateFolder + QStringLiteral("/certificate.pem");
        keyFile = options.stateFolder + QStringLiteral("/certificate-key.pem");
        // If just one file is left, both are made anew, because a fresh key would not fit the old
        // certificate.
        if (!QFileInfo::exists(certificateFile) || !QFileInfo::exists(keyFile)) {
            const Result<> made = generate(certificateFile, keyFile, options.hostName,
                                           options.listenAddress.toString());
            if (!made) {
                return Fail(made.error());
            }
        }
    }
    QFile certFile(certificateFile);
    if (!certFile.open(QIODevice::ReadOnly)) {
        return Fail(QStringLiteral("读不出证书文件“%1”:它不存在,或者服务器的用户没有读它的权限。")
                        .arg(certificateFile));
    }
    // The file may hold intermediate certificates after the server's own; the whole list is sent,
    // so that clients can build the path to their root.
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certFile.readAll(), QSsl::Pem);
    if (chain.isEmpty()) {
        return Fail(QStringLiteral("证书文件“%1”里没有 PEM 格式的证书。").arg(certificateFile));
    }
    QFile kFile(keyFile);
    if (!kFile.open(QIODevice::ReadOnly)) {
        return Fail(QStringLiteral("读不出私钥文件“%1”:它不存在,或者服务器的用户没有读它的权限。")
                        .arg(keyFile));
    }
    const QByteArray keyPem = kFile.readAll();
    // QSslKey has to be told the algorithm and comes out null when the PEM holds another kind, so
    // EC, which generate() makes, is tried first and RSA second.
    QSslKey key(keyPem, QSsl::Ec, QSsl::Pem);
    if (key.isNull()) {
        key = QSslKey(keyPem, QSsl::Rsa, QSsl::Pem);
    }
    if (key.isNull()) {
        return Fail(QStringLiteral("私钥文件“%1”里没有能用的私钥(PEM 格式的 EC 或 RSA 私钥)。")
                        .arg(keyFile));
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(chain);
    tls.setPrivateKey(key);
    // Clients are not asked for a certificate of their own.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    return tls;
}

} // namespace ServerCertificate
