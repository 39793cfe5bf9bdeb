// Runs one of the item commands on a library without anybody at the screen, so that a test
// can kill it at any moment: every confirmation is answered Yes, the save dialog names the
// target given.
//   crashdriver delete DATABASE FOLDER STORED...
//   crashdriver saveas DATABASE FOLDER STORED TARGET

#include "core/Paths.h"
#include "core/Seams.h"
#include "library/ItemOperations.h"
#include "storage/DatabaseConnection.h"
#include "storage/SharedState.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

namespace {

class YesDialogs final : public Dialogs
{
public:
    QString target;
    int message(const QString&, const QString&, int buttons) override
    {
        return (buttons & 7) == Msg::YesNo ? Msg::Yes : Msg::OK;
    }
    QString inputBox(const QString&, const QString&, const QString&) override { return {}; }
    QString passwordBox(const QString&, const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&, const QString&) override { return target; }
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 5) {
        std::fputs("usage: crashdriver delete|saveas DATABASE FOLDER STORED... [TARGET]\n", stderr);
        return 2;
    }
    YesDialogs dialogs;
    Dialogs::install(&dialogs);
    SharedState& s = Shared();
    s.DatabasePath = args.at(2);
    s.AttachmentFolder = WithTrailingSeparator(QDir(args.at(3)).absolutePath());
    s.CurrentUserName = QStringLiteral("admin");
    s.CurrentUserLevel = QStringLiteral("1");
    int failures = 0;
    if (args.at(1) == QStringLiteral("delete")) {
        for (const QString& stored : args.mid(4)) {
            if (DeleteItem(CurrentLibrary(), s.AttachmentFolder + stored, stored, {}) !=
                ItemResult::Done) {
                ++failures;
            }
        }
    } else if (args.at(1) == QStringLiteral("saveas") && args.size() == 6) {
        dialogs.target = args.at(5);
        if (SaveItemAs(CurrentLibrary(), s.AttachmentFolder + args.at(4), args.at(4)) !=
            ItemResult::Done) {
            ++failures;
        }
    } else {
        return 2;
    }
    s.currentDb.reset();
    Dialogs::install(nullptr);
    return failures ? 1 : 0;
}
