#include "core/Paths.h"

#include "core/Seams.h"

QString WithTrailingSeparator(const QString& folder)
{
    if (folder.isEmpty() || folder.endsWith(u'/') || folder.endsWith(u'\\')) {
        return folder;
    }
    return folder + u'/';
}

QString ProgramFolder()
{
    return WithTrailingSeparator(Platform::instance().programFolder());
}
