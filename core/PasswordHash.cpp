/*
 * Hashes new passwords with libsodium and checks typed ones against a stored value. The stored
 * value's prefix picks the path: a hash goes to libsodium, other text is compared as it stands.
 * Both libsodium paths first pass through one shared initialisation.
 */
#include "core/PasswordHash.h"

#include <sodium.h>

namespace {
bool sodiumReady()
{
    // Runs once per process; sodium_init() returns 1 when the library was already initialised, so
    // 0 and 1 both count as ready.
    static const bool ready = sodium_init() >= 0;
    return ready;
}
} // namespace

bool IsPasswordHash(const QString& stored)
{
    return stored.startsWith(QLatin1String(crypto_pwhash_argon2id_STRPREFIX)) ||
           stored.startsWith(QLatin1String(crypto_pwhash_argon2i_STRPREFIX));
}

QString HashPassword(const QString& password)
{
    if (!sodiumReady()) {
        return {};
    }
    const QByteArray utf8 = password.toUtf8();
    // The size includes the closing zero byte, where fromLatin1 below stops.
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(
            out, utf8.constData(), quint64(utf8.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0) {
        return {};
    }
    return QString::fromLatin1(out);
}

bool VerifyPassword(const QString& stored, const QString& typed)
{
    if (stored.isEmpty()) {
        return false;
    }
    if (!IsPasswordHash(stored)) {
        return stored == typed;
    }
    if (!sodiumReady()) {
        return false;
    }
    const QByteArray hash = stored.toLatin1();
    const QByteArray utf8 = typed.toUtf8();
    return crypto_pwhash_str_verify(hash.constData(), utf8.constData(), quint64(utf8.size())) == 0;
}

bool IsBlankPassword(const QString& password)
{
    return password.trimmed().isEmpty();
}

QString BlankSuperAdminPasswordRefusal()
{
    return QStringLiteral("超级管理员的密码不能为空,也不能只有空格,请重新输入!");
}
