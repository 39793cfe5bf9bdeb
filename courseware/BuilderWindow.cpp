#include "courseware/BuilderWindow.h"

BuilderWindow::BuilderWindow(Kind kind, QString& lastBuildFolder)
    : QWidget(nullptr, Qt::Window), m_kind(kind), m_lastBuildFolder(lastBuildFolder)
{
    setObjectName(kind == Kind::Courseware ? QStringLiteral("frmBuild")
                                           : QStringLiteral("能力测验2"));
}

BuilderWindow::~BuilderWindow() = default;

BuilderWindow* BuilderWindow::showBuilder(Kind kind, QString& lastBuildFolder)
{
    auto* w = new BuilderWindow(kind, lastBuildFolder);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    return w;
}
