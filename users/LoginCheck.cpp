/*
 * Checks a typed name and password against tblUser and words the refusal. CheckLogin turns away an
 * open database that is not a library, then looks up the user's row, verifies the password and may
 * store a hash in place of clear text. Counting the tries is left to the caller.
 */
#include "users/LoginCheck.h"

#include "core/Messages.h"
#include "core/PasswordHash.h"
#include "storage/DatabaseConnection.h"
#include "storage/LibraryShape.h"

LoginResult CheckLogin(DatabaseConnection& db, const QString& userName, const QString& password)
{
    LoginResult result;
    if (db.isOpen()) {
        const QString problem = LibraryShapeProblem(db);
        if (!problem.isEmpty()) {
            ShowMessage(NotALibraryMessage(db.databasePath(), problem), Msg::Critical);
            result.notALibrary = true;
            return result;
        }
    }
    Recordset rs = db.OpenRecordset(QStringLiteral("SELECT * FROM tblUser WHERE %1")
                                        .arg(db.dialect().textEquals(QStringLiteral("UserName"))),
                                    {userName});
    // Two rows matching one name are refused just like none, as nothing tells which is meant.
    if (rs.RecordCount() != 1) {
        rs.Close();
        // As slow as a wrong password, so that the time of the answer does not tell which
        // names exist.
        static const QString unknownUser = HashPassword(QStringLiteral("no such user"));
        // The result is dropped: even a password matching this hash must not let an unknown name
        // in.
        VerifyPassword(unknownUser, password);
        return result;
    }
    const QString stored = rs.Fields(QStringLiteral("Password")).toString();
    if (!VerifyPassword(stored, password)) {
        rs.Close();
        return result;
    }
    result.accepted = true;
    result.level = rs.Fields(QStringLiteral("UserLevel")).toInt();
    if (!IsPasswordHash(stored) && rs.isEditable()) {
        const QString hash = HashPassword(password);
        // An empty hash would overwrite the only stored password, so the old one is kept.
        if (!hash.isEmpty()) {
            rs.setField(QStringLiteral("Password"), hash);
            rs.Update(); // a failure is reported; the login itself stands
        }
    }
    rs.Close();
    return result;
}

QString WrongLoginMessage(int triesLeft)
{
    return QStringLiteral("您输入的用户或密码不正确,请重新输入!\r\n还有") +
           QString::number(triesLeft) + QStringLiteral("机会!");
}
