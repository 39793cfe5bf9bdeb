#include "courseware/PlayerWindow.h"

PlayerWindow::PlayerWindow(Mode mode, QString& lastBuildFolder, QWidget* owner)
    : QWidget(owner, Qt::Window), m_mode(mode), m_folder(lastBuildFolder)
{
    lastBuildFolder.clear();
    setObjectName(mode == Mode::Presentation ? QStringLiteral("frmDemo") : QStringLiteral("习题"));
}

PlayerWindow::~PlayerWindow() = default;

PlayerWindow* PlayerWindow::showPresentation(QString& lastBuildFolder, QWidget* owner)
{
    auto* w = new PlayerWindow(Mode::Presentation, lastBuildFolder, owner);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    return w;
}

void PlayerWindow::execExercises(QString& lastBuildFolder, QWidget* owner)
{
    PlayerWindow w(Mode::Exercises, lastBuildFolder, owner);
    w.setWindowModality(Qt::ApplicationModal);
    w.show();
}
