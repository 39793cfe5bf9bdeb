/*
 * Installs itself as the platform while it lives; program ends, process starts and shell opens are
 * only appended to lists for the test to read.
 */
#include "support/FakePlatform.h"

FakePlatform::FakePlatform()
{
    Platform::install(this);
}

FakePlatform::~FakePlatform()
{
    Platform::install(nullptr);
}

void FakePlatform::endProgram(int, const QString& reason)
{
    endReasons.append(reason);
}

bool FakePlatform::startDetached(const QString& prog, const QStringList& arguments)
{
    started.append({prog, arguments});
    return true;
}

bool FakePlatform::shellOpen(const QString& path)
{
    opened.append(path);
    return shellOpenSucceeds;
}
