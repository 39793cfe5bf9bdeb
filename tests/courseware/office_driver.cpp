// A program that shows one office document in a web viewer of the real viewer module, as a
// player would, and prints "shown" once it is; it quits when its input ends. The suites kill it
// or let it quit to see what of its office helpers outlives it.
//
//   office_driver FILE

#include "courseware/Viewers.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (app.arguments().size() < 2) {
        fprintf(stderr, "usage: office_driver FILE\n");
        return 2;
    }
    QWidget window;
    window.resize(800, 600);
    WebViewer* viewer = ViewerFactory::instance().createWebViewer(&window);
    viewer->widget()->resize(window.size());
    viewer->onShown = [](const QString&, bool ok, const QString& problem) {
        printf("%s\n", ok ? "shown" : qUtf8Printable(problem));
        fflush(stdout);
    };
    window.show();
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[64];
        if (::read(0, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            app.quit();
        }
    });
    viewer->LoadFiel(app.arguments().at(1));
    return app.exec();
}
