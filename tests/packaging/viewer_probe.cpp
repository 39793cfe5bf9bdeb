// Copied next to an installed program by tst_debpackage: loads the viewer module the way the
// program does when a player first opens, and prints the file it came from.

#include "courseware/Viewers.h"

#include <QApplication>
#include <QFile>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    ViewerFactory::instance();
    if (!ViewerModuleLoaded()) {
        QTextStream(stderr) << "no viewer module" << Qt::endl;
        return 1;
    }
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (maps.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : maps.readAll().split('\n')) {
            if (line.endsWith("kelvastra_viewers.so")) {
                QTextStream(stdout) << line.mid(line.indexOf('/')) << Qt::endl;
                return 0;
            }
        }
    }
    return 1;
}
