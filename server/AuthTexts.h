#pragma once

// What the server's routes answer when they refuse a request for its session, its rights or its
// body (the logins, the user pages, and the checks every route shares).

#include <QString>

inline const QString kNotLoggedIn = QStringLiteral("尚未登录或登录已过期,请重新登录。");
inline const QString kForeignRequest =
    QStringLiteral("这个修改请求不是从本系统的页面发出的,已被拒绝。");
inline const QString kSuperAdminOnly = QStringLiteral("只有超级管理员才能管理用户和使用时间记录。");
inline const QString kUnreadableRequest = QStringLiteral("请求的内容无法读取,请刷新页面后再试。");
inline const QString kLoginThrottled = QStringLiteral("登录失败次数过多,请稍后再试。");
inline const QString kLoginBusy = QStringLiteral("同时登录的人太多,服务器正忙,请稍后再试。");
inline const QString kLibraryUnreachable =
    QStringLiteral("服务器无法打开积件库的数据库,请与管理员联系。");
inline const QString kNotALibrary =
    QStringLiteral("服务器上的数据库不是积件库的数据库,请与管理员联系。");
