#pragma once

// The users' table always keeps a super administrator: without one, nobody could manage
// the users any more.

#include "storage/Recordset.h"

#include <QString>

class DatabaseConnection;

inline const QString kOnlySuperAdminRefusal = QStringLiteral("不能删除唯一一个超级管理员!");
inline const QString kKeepOneSuperAdminRefusal = QStringLiteral("系统中至少要保留一个超级管理员!");

// Whether the user named (ignoring letter case) is a super administrator and the only one,
// as the database has it now.
bool IsOnlySuperAdmin(DatabaseConnection& db, const QString& userName);

// The rule for recordsets of tblUser read through db: deleting a super administrator, or
// giving one another level, is refused when no other super administrator would be left.
// Checked inside the change's own transaction, so two users removing the last two super
// administrators at once cannot both succeed.
Recordset::WriteRule KeepOneSuperAdmin(DatabaseConnection& db);
