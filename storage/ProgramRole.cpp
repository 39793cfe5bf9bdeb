/*
 * Examines and sets up the PostgreSQL role under which the program logs in. Every function that
 * asks the server opens its own connection through onServer and keeps nothing between calls.
 * GrantProgramRole first makes its checks on the role and the library's owner, then gathers the
 * statements to run and executes them in one transaction. CheckRoleCanBeMade answers beforehand
 * whether the connected role could create the new one at all.
 */
#include "storage/ProgramRole.h"

#include "core/ScramVerifier.h"
#include "storage/ContentTable.h"
#include "storage/DatabaseAddress.h"
#include "storage/FolderLists.h"
#include "storage/Schema.h"
#include "storage/SqlDialect.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>
#include <functional>

namespace {

// Configures, opens and works in turn, each step only if the one before succeeded; the first
// failure is what the caller gets. The random connection name lets calls overlap without taking
// each other's connection. The block makes sure db is gone before removeDatabase, as Qt requires.
Result<> onServer(const QString& address, const std::function<Result<>(QSqlDatabase&)>& work)
{
    const QString name = QStringLiteral("kelvastra-role-") + QUuid::createUuid().toString();
    Result<> result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        result = ConfigureServerConnection(db, address);
        if (result && !db.open()) {
            result = Fail(db.lastError().text());
        }
        if (result) {
            result = work(db);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

} // namespace

bool IsPlainRoleName(const QString& role)
{
    // One to 63 characters, the longest name PostgreSQL keeps without cutting it. The prefix "pg_"
    // is reserved for the server's own roles, so "reader_1" passes while "Reader", "1reader" and
    // "pg_reader" do not.
    static const QRegularExpression plain(QStringLiteral("^[a-z_][a-z0-9_]{0,62}$"));
    return plain.match(role).hasMatch() && !role.startsWith(QStringLiteral("pg_"));
}

QString AddressForRole(const QString& address, const QString& role)
{
    // Strict parsing does not repair stray spaces, hence the trimming first.
    QUrl url(address.trimmed(), QUrl::StrictMode);
    url.setUserName(role);
    return url.toString();
}

Result<bool> FindRole(const QString& address, const QString& role)
{
    // Filled from inside the lambda, because work can return only success or failure. "No such
    // role" is therefore a success with false, apart from a server that could not be asked.
    bool exists = false;
    const Result<> asked = onServer(address, [&](QSqlDatabase& db) -> Result<> {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ?"));
        q.addBindValue(role);
        if (!q.exec()) {
            return Fail(q.lastError().text());
        }
        exists = q.next();
        return Ok();
    });
    if (!asked) {
        return Fail(asked.error());
    }
    return exists;
}

Result<> CheckRoleCanBeMade(const QString& address, const QString& role)
{
    // Tells two kinds of failure apart: before the connection stood, the error gets the "cannot
    // connect" prefix below; after it, the message is already complete and is passed on unchanged.
    bool connected = false;
    Result<> checked = onServer(address, [&](QSqlDatabase& db) -> Result<> {
        connected = true;
        QSqlQuery q(db);
        // Always one row: the connected role's name, whether it may make roles, and whether the
        // wanted role is there already. rolsuper is asked as well because a superuser may make
        // roles without having the CREATEROLE flag.
        q.prepare(QStringLiteral("SELECT current_user, (SELECT rolsuper OR rolcreaterole FROM "
                                 "pg_roles WHERE rolname = current_user), EXISTS (SELECT 1 FROM "
                                 "pg_roles WHERE rolname = ?)"));
        q.addBindValue(role);
        if (!q.exec() || !q.next()) {
            return Fail(QStringLiteral("无法询问服务器:") + q.lastError().text());
        }
        const QString owner = q.value(0).toString();
        // An existing role is enough by itself: nothing has to be created, so the missing right
        // does not matter.
        if (q.value(1).toBool() || q.value(2).toBool()) {
            return Ok();
        }
        return Fail(QStringLiteral(
                        "数据库角色“%1”没有建立角色的权限(CREATEROLE),不能建立程序使用的角色“%2”。"
                        "请在服务器上运行 sudo -u postgres psql -c 'ALTER ROLE %1 CREATEROLE'"
                        "(或者请服务器的管理员先建立角色“%2”),再运行这条命令")
                        .arg(owner, role));
    });
    if (connected || checked) {
        return checked;
    }
    return Fail(QStringLiteral("无法连接服务器:") + checked.error());
}

Result<> GrantProgramRole(const QString& address, const QString& role, const QString& password)
{
    // Checked before connecting. Role names cannot be bound as values in CREATE ROLE or GRANT, so
    // this one becomes part of the statement text.
    if (!IsPlainRoleName(role)) {
        return Fail(QStringLiteral("角色名“%1”只能由小写字母、数字和下划线组成").arg(role));
    }
    return onServer(address, [&](QSqlDatabase& db) -> Result<> {
        const SqlDialect d(SqlDialect::PostgreSQL);
        const QString quotedRole = d.quote(role);
        QSqlQuery q(db);
        // For the queries with bound values only; the statements that change rights are run
        // further down without preparing.
        auto run = [&](const QString& statement, const QVariantList& values = {}) {
            q.prepare(statement);
            for (const QVariant& v : values) {
                q.addBindValue(v);
            }
            return q.exec();
        };
        // The owner of the item table counts as the owner of the library. No row means there is no
        // library here to grant rights on.
        if (!run(QStringLiteral("SELECT tableowner FROM pg_tables WHERE schemaname = "
                                "current_schema() AND tablename = ?"),
                 {Schema::tblAttachment.toLower()}) ||
            !q.next()) {
            return Fail(QStringLiteral("这个数据库里没有积件库"));
        }
        const QString owner = q.value(0).toString();
        if (role == owner) {
            return Fail(QStringLiteral("“%1”拥有积件库的表,不能作为程序使用的角色").arg(role));
        }
        // MEMBER covers direct and indirect membership, which would let the role switch to the
        // owner with SET ROLE. No row comes back when the role does not exist yet.
        if (!run(QStringLiteral("SELECT rolsuper, pg_has_role(rolname, ?, 'MEMBER') FROM pg_roles "
                                "WHERE rolname = ?"),
                 {owner, role})) {
            return Fail(q.lastError().text());
        }
        const bool exists = q.next();
        if (exists && (q.value(0).toBool() || q.value(1).toBool())) {
            return Fail(QStringLiteral("角色“%1”是超级用户,或者可以代表表的拥有者“%2”:它什么都能改")
                            .arg(role, owner));
        }
        if (!exists && password.isEmpty()) {
            return Fail(QStringLiteral("角色“%1”还不存在,建立它需要一个密码").arg(role));
        }
        // Ends the last query before the transaction begins.
        q.finish();

        // PostgreSQL can roll back CREATE ROLE and GRANT like any other change, so a failure
        // further on also takes back a role just made.
        if (!db.transaction()) {
            return Fail(db.lastError().text());
        }
        QStringList statements;
        // The verifier contains only base64 letters, digits, "$", ":", "+", "/" and "=":
        // nothing that could end the quoted text.
        const QString verifier =
            password.isEmpty()
                ? QString()
                : QStringLiteral(" PASSWORD '%1'").arg(ScramSha256Verifier(password));
        // Three cases: a new role is created with its password, an existing one gets the new
        // password if one was given, and an existing one without a new password needs no
        // statement.
        if (!exists) {
            statements << QStringLiteral("CREATE ROLE %1 LOGIN NOSUPERUSER NOCREATEDB "
                                         "NOCREATEROLE NOREPLICATION NOBYPASSRLS%2")
                              .arg(quotedRole, verifier);
        } else if (!verifier.isEmpty()) {
            statements << QStringLiteral("ALTER ROLE %1%2").arg(quotedRole, verifier);
        }
        // Quoting makes PostgreSQL compare names exactly, so they have to be in lower case, as the
        // tables are named there.
        QStringList tables;
        for (const QString& t : {Schema::tblUser, Schema::tblAttachment, Schema::tblUsage}) {
            tables << d.quote(t.toLower());
        }
        const QString all = tables.join(QStringLiteral(", "));
        // Each REVOKE ALL comes before its GRANT, so that running this again also removes rights
        // given earlier that are not in the list, such as TRUNCATE.
        statements
            // Nobody but the owner makes objects in the library's schema (older servers let
            // every role do so).
            << QStringLiteral("REVOKE CREATE ON SCHEMA public FROM PUBLIC")
            << QStringLiteral("REVOKE CREATE ON SCHEMA public FROM %1").arg(quotedRole)
            << QStringLiteral("GRANT USAGE ON SCHEMA public TO %1").arg(quotedRole)
            << QStringLiteral("REVOKE ALL ON %1 FROM %2").arg(all, quotedRole)
            << QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON %1 TO %2")
                   .arg(all, quotedRole);
        // The folder lists are written by their triggers alone, with the owner's rights.
        for (bool byKind : {true, false}) {
            const QString list = FolderLists::table(byKind).toLower();
            // to_regclass gives NULL for an unknown table instead of an error, which would abort
            // the running transaction. A library without this list is simply passed over.
            if (!run(QStringLiteral("SELECT to_regclass(?) IS NOT NULL"), {list}) || !q.next()) {
                return Fail(q.lastError().text());
            }
            if (q.value(0).toBool()) {
                statements
                    << QStringLiteral("REVOKE ALL ON %1 FROM %2").arg(d.quote(list), quotedRole)
                    << QStringLiteral("GRANT SELECT ON %1 TO %2").arg(d.quote(list), quotedRole);
            }
        }
        // The items' texts are written by the program as it reads the files.
        if (!run(QStringLiteral("SELECT to_regclass(?) IS NOT NULL"),
                 {ContentTable::table().toLower()}) ||
            !q.next()) {
            return Fail(q.lastError().text());
        }
        if (q.value(0).toBool()) {
            const QString texts = d.quote(ContentTable::table());
            statements << QStringLiteral("REVOKE ALL ON %1 FROM %2").arg(texts, quotedRole)
                       << QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON %1 TO %2")
                              .arg(texts, quotedRole);
        }
        q.finish();
        // Run with plain exec, as PostgreSQL cannot prepare statements such as CREATE ROLE, GRANT
        // and REVOKE.
        for (const QString& statement : statements) {
            if (!q.exec(statement)) {
                // The statement is not repeated: it may hold the password's verifier.
                const QString error = q.lastError().databaseText();
                q.finish();
                db.rollback();
                return Fail(QStringLiteral("无法设置角色“%1”的权限:%2").arg(role, error));
            }
        }
        q.finish();
        if (!db.commit()) {
            const QString error = db.lastError().text();
            db.rollback();
            return Fail(error);
        }
        return Ok();
    });
}
