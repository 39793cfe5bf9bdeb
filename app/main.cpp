/*
 * Prepares the process before QApplication exists, then starts the program and its event loop.
 */
#include "app/AppStart.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    PrepareProcess();
    QApplication app(argc, argv);
    StartProgram();
    return app.exec();
}
