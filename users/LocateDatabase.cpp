#include "users/LocateDatabase.h"

#include "core/Messages.h"
#include "core/PasswordHash.h"
#include "core/Paths.h"
#include "core/PrivateFiles.h"
#include "core/Seams.h"
#include "storage/DatabaseAddress.h"
#include "storage/DatabaseConnection.h"
#include "storage/NewLibrary.h"
#include "storage/ServerConnect.h"
#include "storage/Settings.h"
#include "storage/SharedState.h"
#include "storage/access/AccessFile.h"
#include "users/LegacyConversion.h"

#include <QDir>
#include <QFileInfo>
#include <memory>

namespace {

const QString kPrompt = QStringLiteral("程序同一目录下没有对应数据库,请输入数据位置!");

bool isExistingFile(const QString& path)
{
    return !path.isEmpty() && !IsServerAddress(path) && QFileInfo(path).isFile();
}

// The library folder of a server database: a folder every computer reaches at the same
// place, kept in the settings and asked for once.
QString serverLibraryFolder()
{
    QString folder = ReadSetting(SettingKey::AttachmentFolder);
    bool asked = false;
    while (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        if (asked) {
            ShowMessage(QStringLiteral("文件夹“%1”不存在,请重新输入!")
                            .arg(QDir::toNativeSeparators(folder)),
                        Msg::Exclamation);
        }
        asked = true;
        folder = InputBox(QStringLiteral("积件库的数据库在服务器上,请输入积件文件夹的位置\n"
                                         "(每台电脑都在同一位置挂载的共享文件夹):"),
                          folder)
                     .trimmed();
        if (folder.isEmpty()) {
            EndProgram(QStringLiteral("no library folder named"));
            return {};
        }
    }
    if (asked) {
        WriteSetting(SettingKey::AttachmentFolder, folder);
    }
    return WithTrailingSeparator(QDir::fromNativeSeparators(folder));
}

// Whether a library could be made at path: it names no file or folder yet, and its folder
// exists or can be made below a folder we may write to.
bool canCreateAt(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists() || info.fileName().isEmpty()) {
        return false;
    }
    QString folder = info.absolutePath();
    for (;;) {
        const QFileInfo f(folder);
        if (f.exists()) {
            return f.isDir() && f.isWritable();
        }
        const QString up = QFileInfo(folder).path();
        if (up == folder) {
            return false;
        }
        folder = up;
    }
}

// Asks for the first super administrator and makes a new library at path. Returns
// whether a library now stands there.
bool offerNewLibrary(const QString& path)
{
    const QString shown = QDir::toNativeSeparators(path);
    if (ShowMessage(QStringLiteral("“%1”处还没有数据库。\n要在这里新建一个积件库吗?").arg(shown),
                    Msg::YesNo + Msg::Question) != Msg::Yes) {
        return false;
    }
    const QString title = QStringLiteral("Varnelo-") + BannerText();
    const QString name =
        Dialogs::instance()
            .inputBox(QStringLiteral("请输入超级管理员的用户名:"), title, QStringLiteral("admin"))
            .trimmed();
    if (name.isEmpty()) {
        return false;
    }
    QString password;
    for (;;) {
        password = Dialogs::instance().passwordBox(
            QStringLiteral("请输入超级管理员“%1”的密码:").arg(name), title);
        if (password.isEmpty()) {
            return false;
        }
        if (IsBlankPassword(password)) {
            ShowMessage(BlankSuperAdminPasswordRefusal(), Msg::Exclamation);
            continue;
        }
        const QString again =
            Dialogs::instance().passwordBox(QStringLiteral("请再输入一次密码:"), title);
        if (again == password) {
            break;
        }
        ShowMessage(QStringLiteral("两次输入的密码不一致,请重新输入!"), Msg::Exclamation);
    }
    // A library in the user's own data folder is this user's alone: closed to others before
    // the database and its library folder are made in it.
    const QString own = Platform::instance().userDataFolder();
    const bool personal = IsInsideFolder(path, own);
    if (personal && QDir().mkpath(own)) {
        MakePrivateFolder(own);
    }
    const Result<> made = CreateLibrary(path, name, HashPassword(password));
    if (!made) {
        ShowMessage(made.error(), Msg::Critical);
        return false;
    }
    if (personal) {
        MakePrivateFile(path);
        MakePrivateFolder(DatabaseFolderOf(QFileInfo(path).absoluteFilePath()) +
                          QStringLiteral("Attachment"));
    }
    ShowMessage(QStringLiteral("新的积件库已建好:%1").arg(shown), Msg::Information);
    return true;
}

// Connects to a server database, once: the connection made here is the one the program goes on
// using, so a server that takes its time costs that time once. An open connection to the
// same address is taken as it is.
ServerConnectOutcome reachServer(const QString& address)
{
    if (HasCurrentDb() && CurrentDb().databasePath() == address && CurrentDb().isOpen()) {
        return {ServerConnectOutcome::Opened, {}};
    }
    auto db = std::make_unique<DatabaseConnection>(address);
    if (db->isOpen()) {
        Shared().currentDb = std::move(db);
        return {ServerConnectOutcome::Opened, {}};
    }
    if (db->openCancelled()) {
        return {ServerConnectOutcome::Cancelled, {}};
    }
    return {ServerConnectOutcome::Failed, db->openError()};
}

// Tells why a server could not be reached; a wait the user gave up needs no telling.
void reportUnreachable(const QString& address, const ServerConnectOutcome& outcome)
{
    if (outcome.status == ServerConnectOutcome::Failed) {
        ShowMessage(QStringLiteral("无法连接数据库“%1”:\n%2").arg(address, outcome.problem),
                    Msg::Exclamation);
    }
}

} // namespace

QString ExampleDatabasePath()
{
    return QDir::toNativeSeparators(
        QDir(Platform::instance().userDataFolder()).filePath(QStringLiteral("Data.mdb")));
}

QString LocateDatabase()
{
    QString path;
    QString folder;
    // Beside the program, or for an installed one, the personal library in the data folder.
    const QString beside = LibraryFolder() + QStringLiteral("Data.mdb");
    if (isExistingFile(beside)) {
        path = beside;
        folder = LibraryFolder();
    } else {
        path = ReadSetting(SettingKey::DataBaseFilePath);
        // One attempt at a server: one that does not answer costs its whole time-out, or
        // until the user gives up waiting.
        const bool server = IsServerAddress(path);
        const ServerConnectOutcome reached =
            server ? reachServer(path) : ServerConnectOutcome{ServerConnectOutcome::Opened, {}};
        if (server ? reached.status != ServerConnectOutcome::Opened : !isExistingFile(path)) {
            // A server that does not answer now is proposed again; a vanished file is not.
            if (server) {
                reportUnreachable(path, reached);
            } else {
                path.clear();
            }
            for (;;) {
                if (path.isEmpty()) {
                    path = ExampleDatabasePath();
                }
                path = InputBox(kPrompt, path).trimmed();
                if (path.isEmpty()) {
                    EndProgram(QStringLiteral("no database named"));
                    return {};
                }
                if (IsServerAddress(path)) {
                    const ServerConnectOutcome typed = reachServer(path);
                    if (typed.status == ServerConnectOutcome::Opened) {
                        break;
                    }
                    reportUnreachable(path, typed);
                    continue;
                }
                if (isExistingFile(path)) {
                    break;
                }
                if (canCreateAt(path) && offerNewLibrary(path)) {
                    break;
                }
            }
            // A path typed relative to the folder the program was started from would name
            // another library when it is started from elsewhere.
            if (!IsServerAddress(path)) {
                path = QFileInfo(path).absoluteFilePath();
            }
            WriteSetting(SettingKey::DataBaseFilePath, path);
        }
        if (IsServerAddress(path)) {
            Shared().AttachmentFolder = serverLibraryFolder();
            Shared().DatabasePath = Shared().AttachmentFolder.isEmpty() ? QString() : path;
            if (Shared().DatabasePath.isEmpty()) {
                Shared().currentDb.reset();
            }
            return Shared().DatabasePath;
        }
        folder = DatabaseFolderOf(path);
    }

    // A school moving over keeps the first program's Access database where it was.
    if (AccessFile::HasJetSignature(path) && !ConvertLegacyDatabase(path)) {
        return {};
    }

    Shared().AttachmentFolder = QDir::fromNativeSeparators(folder) + QStringLiteral("Attachment/");
    const QString attachment = Shared().AttachmentFolder;
    if (!QFileInfo(attachment).isDir() && !QDir().mkdir(attachment)) {
        ShowMessage(QStringLiteral("无法建立积件文件夹:%1\n请检查该位置是否可以写入。")
                        .arg(QDir::toNativeSeparators(attachment)),
                    Msg::Exclamation);
    }
    Shared().DatabasePath = path;
    return path;
}
