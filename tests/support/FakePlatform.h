#pragma once

#include "core/Seams.h"

#include <QList>

// Stand-in for the operating system: a settable clock, chosen folders, and a record of
// every program end, process start and shell open instead of doing them.
class FakePlatform final : public Platform
{
public:
    FakePlatform();
    ~FakePlatform() override;

    QDateTime clock = QDateTime(QDate(2011, 3, 5), QTime(14, 7, 9));
    QString program;
    QString desktop;
    QString userConfig;
    QString userData;

    struct Started
    {
        QString program;
        QStringList arguments;
    };
    QStringList endReasons; // one entry per endProgram call
    QList<Started> started;
    QStringList opened;
    bool shellOpenSucceeds = true;

    bool ended() const { return !endReasons.isEmpty(); }

    QDateTime now() const override { return clock; }
    void endProgram(int exitCode, const QString& reason) override;
    bool startDetached(const QString& program, const QStringList& arguments) override;
    bool shellOpen(const QString& path) override;
    QString programFolder() const override { return program; }
    QString desktopFolder() const override { return desktop; }
    QString userConfigFolder() const override { return userConfig; }
    QString userDataFolder() const override { return userData; }
};
