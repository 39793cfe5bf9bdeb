#include "courseware/Viewers.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

ViewerFactory* g_installed = nullptr;

// Until the viewer module is there, every viewer says that it cannot show the file.
class PlaceholderWebViewer final : public WebViewer
{
public:
    explicit PlaceholderWebViewer(QWidget* parent) : WebViewer(parent) {}
    void N() override { m_file.clear(); }
    void LoadFiel(const QString& path) override
    {
        m_file = path;
        Q_EMIT fileShown(path, false, QStringLiteral("没有可用的查看器"));
    }
    std::optional<QString> SaveN() override { return QStringLiteral("没有可用的查看器"); }
    QString shownFile() const override { return m_file; }

private:
    QString m_file;
};

class PlaceholderObjectViewer final : public ObjectViewer
{
public:
    explicit PlaceholderObjectViewer(QWidget* parent) : ObjectViewer(parent) {}
    void showFile(const QString& path) override
    {
        m_file = path;
        Q_EMIT fileShown(path, false, QStringLiteral("没有可用的查看器"));
    }
    void clear() override { m_file.clear(); }
    void togglePlayback() override {}
    QString shownFile() const override { return m_file; }

private:
    QString m_file;
};

class PlaceholderFactory final : public ViewerFactory
{
public:
    WebViewer* createWebViewer(QWidget* parent) override
    {
        return new PlaceholderWebViewer(parent);
    }
    ObjectViewer* createObjectViewer(QWidget* parent) override
    {
        return new PlaceholderObjectViewer(parent);
    }
};

} // namespace

ViewerFactory& ViewerFactory::instance()
{
    if (g_installed) {
        return *g_installed;
    }
    static PlaceholderFactory placeholder;
    return placeholder;
}

void ViewerFactory::install(ViewerFactory* factory)
{
    g_installed = factory;
}
