// The program's own database role on a server: made by kelvastra-db create --program-role,
// or given to an existing library (one moved there by migrate) by kelvastra-db grant.

#include "core/PasswordHash.h"
#include "storage/DatabaseAddress.h"
#include "storage/ProgramRole.h"
#include "tools/db/CommandLine.h"
#include "tools/db/Commands.h"
#include "tools/db/TerminalPassword.h"

#include <QCommandLineParser>
#include <QUrl>

// Gives the exit code of the command, 0 or 1. The name, the connection, the right to make the role
// and the password are all settled before GrantProgramRole is called.
int SetUpProgramRole(const QString& address, const QString& role, bool passwordFromStdin)
{
    if (!IsPlainRoleName(role)) {
        Err() << "角色名“" << role << "”只能由小写字母、数字和下划线组成。" << Qt::endl;
        return 1;
    }
    // The result has two layers: no value means the server could not be asked, while a value of
    // false means it was asked and has no such role.
    const Result<bool> found = FindRole(address, role);
    if (!found) {
        Err() << "无法连接服务器:" << found.error() << Qt::endl;
        return 1;
    }
    const bool exists = *found;
    if (!exists) {
        // Comes before the password is asked for, so that nobody types one twice for a role that
        // cannot be made.
        if (const Result<> canMake = CheckRoleCanBeMade(address, role); !canMake) {
            Err() << canMake.error() << "。" << Qt::endl;
            return 1;
        }
    }
    // Stays empty for a role that exists already: no password is asked for, and GrantProgramRole
    // gets the empty string.
    QString password;
    if (!exists) {
        const QString prompt =
            QStringLiteral("新数据库角色“%1”的密码(各台计算机的 ~/.pgpass 里要写它):").arg(role);
        // After create has read the administrator's password from standard input, this takes the
        // next line. For input of two lines, the first is the administrator's and the second the
        // role's. Under grant it is the first line.
        if (passwordFromStdin) {
            if (!ReadStdinLine(password)) {
                Err() << "标准输入里没有角色“" << role << "”的密码。" << Qt::endl;
                return 1;
            }
        } else {
            const Result<QString> typed = ReadNewPassword(prompt);
            if (!typed) {
                Err() << typed.error() << Qt::endl;
                return 1;
            }
            password = *typed;
        }
        if (IsBlankPassword(password)) {
            Err() << "角色的密码不能为空。" << Qt::endl;
            return 1;
        }
    }
    if (const Result<> granted = GrantProgramRole(address, role, password); !granted) {
        Err() << granted.error() << Qt::endl;
        return 1;
    }
    // An address may carry no user name; the message then speaks of the current user instead.
    const QString owner = QUrl(address).userName();
    Out() << (exists ? "数据库角色“" : "新的数据库角色“") << role
          << "”只能读写积件库各表里的记录,不能删除表、修改表或建立新表。\n"
          << "各台计算机上的程序用这个地址:" << AddressForRole(address, role) << "\n并把角色“"
          << role << "”的密码写进各台计算机的 ~/.pgpass。\n"
          << "表的拥有者“" << (owner.isEmpty() ? QStringLiteral("(当前用户)") : owner)
          << "”的密码只留在管理积件库的计算机上(create、migrate、reindex、restore、grant "
             "用它),不要写到学生能用的计算机上。"
          << Qt::endl;
    return 0;
}

int GrantCommand(const QStringList& arguments)
{
    const CommandSpec spec{
        QStringLiteral("grant"),
        QStringLiteral("postgresql://OWNER@SERVER/DB ROLE [--password-stdin]"),
        QStringLiteral("让服务器上的一个数据库角色只能读写积件库的记录(不存在时建立它),供各台计算机"
                       "上的程序使用。LIBRARY 里的用户必须是积件库表的拥有者。"),
        {CommandOption::PasswordStdin},
        {{QStringLiteral("LIBRARY"), QStringLiteral("积件库的服务器地址(表的拥有者)")},
         {QStringLiteral("ROLE"), QStringLiteral("程序使用的角色名")}},
        2,
        false};
    QCommandLineParser parser;
    QStringList positional;
    if (const auto code = ParseCommand(parser, spec, arguments, positional)) {
        return *code;
    }
    // A file library has no roles, so this counts as wrong usage and gives 2, not 1.
    if (!IsServerAddress(positional.at(0))) {
        Err() << "grant 只用于服务器上的积件库:" << UsageLine(spec) << Qt::endl;
        return 2;
    }
    return SetUpProgramRole(positional.at(0), positional.at(1),
                            OptionSet(parser, CommandOption::PasswordStdin));
}
