/*
 * Sets up the one application and temporary program folder that a fuzz process keeps for all its
 * inputs, cuts raw bytes into text parts, and turns a failed check into an abort.
 */
#include "FuzzSupport.h"

#include "core/Seams.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace {

class FuzzPlatform final : public Platform
{
public:
    QString folder;
    QString programFolder() const override { return folder; }
    QString userConfigFolder() const override { return folder + QStringLiteral("/config"); }
    QString userDataFolder() const override { return folder + QStringLiteral("/data"); }
    QString desktopFolder() const override { return folder + QStringLiteral("/desktop"); }
};

} // namespace

QString FuzzWorld()
{
    // QCoreApplication keeps references to argc and argv, so both must live as long as it does.
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    static QTemporaryDir* dir = new QTemporaryDir;
    static FuzzPlatform* platform = [] {
        auto* p = new FuzzPlatform;
        p->folder = dir->path();
        Platform::install(p);
        return p;
    }();
    Q_UNUSED(app);
    return platform->folder;
}

QStringList FuzzParts(const QByteArray& input, int atMost)
{
    QStringList parts;
    // Parts past the limit are dropped: with atMost 2, "a\0b\0c" gives "a" and "b".
    for (const QByteArray& part : input.split('\0')) {
        if (parts.size() == atMost) {
            break;
        }
        parts << QString::fromUtf8(part);
    }
    // Padding makes the size exactly atMost, so callers may index each part unchecked, even for
    // empty input.
    while (parts.size() < atMost) {
        parts << QString();
    }
    return parts;
}

void FuzzFailure(const char* what, const QString& detail)
{
    std::fprintf(stderr, "fuzz failure: %s\n%s\n", what, detail.toUtf8().constData());
    std::abort();
}
