/*
 * Implements the viewer factory: each call constructs a new viewer with the given parent and keeps
 * no pointer to it.
 */
#include "courseware/viewers/ViewerModule.h"

#include "courseware/viewers/ObjectContainerViewer.h"
#include "courseware/viewers/WebEngineViewer.h"

WebViewer* ViewerModule::createWebViewer(QWidget* parent)
{
    return new WebEngineViewer(parent);
}

ObjectViewer* ViewerModule::createObjectViewer(QWidget* parent)
{
    return new ObjectContainerViewer(parent);
}
