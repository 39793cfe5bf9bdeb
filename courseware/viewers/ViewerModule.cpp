#include "courseware/viewers/ViewerModule.h"

#include "courseware/viewers/ObjectContainerViewer.h"

#include <QLabel>

namespace {

// Stands in until the real viewers are written.
class PendingViewer final : public QObject, public WebViewer, public ObjectViewer
{
public:
    explicit PendingViewer(QWidget* parent) : m_widget(new QLabel(parent)) { setParent(m_widget); }
    QWidget* widget() override { return m_widget; }
    void N() override { clear(); }
    void LoadFiel(const QString& path) override { showFile(path); }
    std::optional<QString> SaveN() override { return QStringLiteral("不能保存"); }
    void showFile(const QString& path) override
    {
        m_file = path;
        m_widget->setText(path);
    }
    void clear() override
    {
        m_file.clear();
        m_widget->clear();
    }
    void togglePlayback() override {}
    QString shownFile() const override { return m_file; }

private:
    QLabel* m_widget;
    QString m_file;
};

} // namespace

WebViewer* ViewerModule::createWebViewer(QWidget* parent)
{
    return new PendingViewer(parent);
}

ObjectViewer* ViewerModule::createObjectViewer(QWidget* parent)
{
    return new ObjectContainerViewer(parent);
}
