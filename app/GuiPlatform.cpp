/*
 * Opens a local file by handing its URL to QDesktopServices.
 */
#include "app/GuiPlatform.h"

#include <QDesktopServices>
#include <QUrl>

bool GuiPlatform::shellOpen(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
