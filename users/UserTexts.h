#pragma once

// What the user window and the server's user pages tell a super administrator who manages
// the users, in one place so that both say the same.

#include <QString>

inline const QString kPasswordsDiffer = QStringLiteral("输入的密码二次不一致,请确认!");
inline const QString kBadLevel = QStringLiteral("请选择合法的职位!");
inline const QString kNameTaken = QStringLiteral("库里已经有改用名,请输入新的用户名称!");
inline const QString kRequired = QStringLiteral("必填项,不允许为空!");
inline const QString kPasswordChanged = QStringLiteral(" 密码修改成功!");
