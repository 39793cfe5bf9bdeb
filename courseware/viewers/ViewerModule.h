#pragma once

// The viewer module's entry: the factory that the program loads when a player first needs
// a viewer.

#include "courseware/Viewers.h"

#include <QObject>

class ViewerModule final : public QObject, public ViewerFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KelvastraViewerFactory_iid)
    Q_INTERFACES(ViewerFactory)

public:
    WebViewer* createWebViewer(QWidget* parent) override;
    ObjectViewer* createObjectViewer(QWidget* parent) override;
    void requestOfficePreview(QObject* context, const QString& document,
                              std::function<void(const QString& pdf)> done) override;
    void requestFlashFrame(QObject* context, const QString& movie, QSize size,
                           std::function<void(const QImage& frame)> done) override;
};
