#include "users/LegacyConversion.h"

#include "core/Messages.h"
#include "storage/DatabaseAddress.h"
#include "storage/LegacyImport.h"
#include "storage/NetworkFileSystem.h"
#include "storage/access/JetHeader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QThreadPool>
#include <memory>

namespace {

bool refuse(const QString& why)
{
    ShowMessage(why, Msg::Critical);
    EndProgram(QStringLiteral("legacy database not converted"));
    return false;
}

QString summary(const LegacyImportReport& report)
{
    QString text = QStringLiteral("旧数据库已转换成新的积件库:%1 个用户,%2 个积件,%3 条使用记录。")
                       .arg(report.users)
                       .arg(report.items)
                       .arg(report.usageRows);
    if (report.missingFiles > 0) {
        text += QStringLiteral("\n有 %1 个积件的存储文件不在积件文件夹里:%2")
                    .arg(report.missingFiles)
                    .arg(report.missingNames.join(QStringLiteral("、")));
    }
    if (!report.orphanNames.isEmpty()) {
        text += QStringLiteral("\n积件文件夹里有 %1 个文件没有积件使用,没有改动它们。")
                    .arg(report.orphanNames.size());
    }
    if (!report.blankPasswordUsers.isEmpty()) {
        text += QStringLiteral("\n以下用户原来的密码是空的,请尽快设置密码:%1")
                    .arg(report.blankPasswordUsers.join(QStringLiteral("、")));
    }
    return text;
}

} // namespace

bool ConvertLegacyDatabase(const QString& path)
{
    const QString shown = QDir::toNativeSeparators(path);
    const QString kept = path + QStringLiteral(".access");
    // A file Access locked cannot be converted as it is: said at once, not after a question.
    if (JetHeader::Read(path).kind() == JetHeader::Locked) {
        return refuse(JetHeader::LockedMessage());
    }
    if (ShowMessage(QStringLiteral("“%1”是旧版积件库程序的 Access 数据库。\n"
                                   "要把它转换成新的积件库吗?\n"
                                   "原来的文件会改名为“%2”保留,积件文件夹里的文件不会改动。")
                        .arg(shown, QDir::toNativeSeparators(kept)),
                    Msg::YesNo + Msg::Question) != Msg::Yes) {
        ShowMessage(QStringLiteral("没有转换,程序不能使用这个数据库。\n"
                                   "以后也可以用命令行转换它:\n"
                                   "kelvastra-db import-mdb \"%1\" 新的数据库文件")
                        .arg(shown),
                    Msg::Information);
        EndProgram(QStringLiteral("legacy database not converted"));
        return false;
    }
    if (QFileInfo::exists(kept) || QFileInfo(kept).isSymLink()) {
        return refuse(QStringLiteral("“%1”已经存在,为了不覆盖它,没有转换。")
                          .arg(QDir::toNativeSeparators(kept)));
    }

    // Built under a name of its own, so that a stop half way leaves the old file in place.
    const QString converting = path + QStringLiteral(".converting");
    QFile::remove(converting);

    // The library folder stays where it is: the new library finds every stored file there.
    const QString folder =
        DatabaseFolderOf(QFileInfo(path).absoluteFilePath()) + QStringLiteral("Attachment/");
    // Made here only when the old library had none; a conversion that does not happen
    // takes it back, leaving the old library's place as it found it.
    const bool madeFolder = !QFileInfo(folder).isDir();
    if (madeFolder && !QDir().mkdir(folder)) {
        return refuse(QStringLiteral("无法建立积件文件夹“%1”,没有转换。")
                          .arg(QDir::toNativeSeparators(folder)));
    }
    auto refuseAndTakeBack = [&](const QString& why) {
        QFile::remove(converting);
        if (madeFolder) {
            QDir().rmdir(folder); // only while it is still empty
        }
        return refuse(why);
    };
    if (IsOnNetworkFileSystem(path)) {
        WarnAboutNetworkDatabase(path); // here, not from the thread that does the work
    }

    struct Outcome
    {
        Result<> converted;
        LegacyImportReport report;
    };
    auto outcome = std::make_shared<Outcome>();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([outcome, promise, path, folder, converting] {
        outcome->converted = ImportAccessLibrary(path, folder, converting, folder, outcome->report);
        promise->finish();
    });
    const bool waited = WaitFor(QStringLiteral("正在把旧数据库转换成新的积件库,请稍候……"), done);
    done.waitForFinished(); // the work cleans up after itself only when it ends
    if (!waited) {
        return refuseAndTakeBack(QStringLiteral("已停止转换,“%1”没有改动。").arg(shown));
    }
    if (!outcome->converted) {
        return refuseAndTakeBack(
            QStringLiteral("无法转换“%1”:%2").arg(shown, outcome->converted.error()));
    }
    if (!QFile::rename(path, kept)) {
        return refuseAndTakeBack(QStringLiteral("无法把“%1”改名为“%2”,没有转换。")
                                     .arg(shown, QDir::toNativeSeparators(kept)));
    }
    if (!QFile::rename(converting, path)) {
        QFile::rename(kept, path);
        return refuseAndTakeBack(
            QStringLiteral("无法把转换好的积件库放到“%1”,没有转换。").arg(shown));
    }
    ShowMessage(summary(outcome->report), Msg::Information);
    return true;
}
