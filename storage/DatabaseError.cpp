/*
 * Joins what failed, the database as shown to users and, unless blank, the engine's trimmed words
 * into one text for ShowMessage.
 */
#include "storage/DatabaseError.h"

#include "core/Messages.h"
#include "storage/DatabaseAddress.h"

void ReportDatabaseError(const QString& databasePath, const QString& what,
                         const QString& engineText, int icon)
{
    QString text = QStringLiteral("%1\n数据库:%2").arg(what, ShownDatabase(databasePath));
    if (!engineText.trimmed().isEmpty()) {
        text += QStringLiteral("\n错误信息:") + engineText.trimmed();
    }
    ShowMessage(text, icon);
}
