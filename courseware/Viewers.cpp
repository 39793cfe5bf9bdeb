#include "courseware/Viewers.h"

#include "core/InstallLayout.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QMutex>
#include <QPluginLoader>
#include <QSemaphore>
#include <QTimer>

namespace {

ViewerFactory* g_installed = nullptr;
bool s_moduleLoaded = false;

const QString kNoViewer = QStringLiteral("无法显示:找不到查看器模块");

// Without the viewer module every viewer says that it cannot show the file. Each is its own
// widget's child object, so that deleting the widget deletes the viewer.
class PlaceholderViewer final : public QObject, public WebViewer, public ObjectViewer
{
public:
    explicit PlaceholderViewer(QWidget* parent) : QObject(nullptr), m_widget(new QLabel(parent))
    {
        setParent(m_widget);
        m_widget->setAlignment(Qt::AlignCenter);
    }
    QWidget* widget() override { return m_widget; }
    void N() override { clear(); }
    void LoadFiel(const QString& path) override { showFile(path); }
    void SaveN(SavedCallback done) override
    {
        QTimer::singleShot(0, this, [done] { done(Fail(kNoViewer)); });
    }
    void showFile(const QString& path) override
    {
        m_file = path;
        m_widget->setText(kNoViewer);
        if (WebViewer::onShown) {
            WebViewer::onShown(path, false, kNoViewer);
        }
        if (ObjectViewer::onShown) {
            ObjectViewer::onShown(path, false, kNoViewer);
        }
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

class PlaceholderFactory final : public ViewerFactory
{
public:
    WebViewer* createWebViewer(QWidget* parent) override { return new PlaceholderViewer(parent); }
    ObjectViewer* createObjectViewer(QWidget* parent) override
    {
        return new PlaceholderViewer(parent);
    }
};

} // namespace

// The module beside the program or, installed, in the program's private folder; a program run
// from a test folder of the build finds the module at the top of the build.
ViewerFactory* loadModule()
{
    const QString program = QCoreApplication::applicationDirPath();
    QStringList folders{program, PrivateFolderOf(program)};
#ifdef KELVASTRA_BUILD_MODULE_DIR
    folders << QStringLiteral(KELVASTRA_BUILD_MODULE_DIR);
#endif
    for (const QString& folder : folders) {
        QPluginLoader loader(QDir(folder).filePath(QStringLiteral("kelvastra_viewers")));
        if (auto* factory = qobject_cast<ViewerFactory*>(loader.instance())) {
            return factory;
        }
    }
    return nullptr;
}

std::function<QString(const QString& document)> OfficePreviewSource(int timeoutMs)
{
    return [timeoutMs](const QString& document) {
        // The factory, the converter and their answer all live on the window thread; the
        // worker only waits. A wait that gives up leaves the answer to land in nothing.
        struct Wait
        {
            QSemaphore done;
            QMutex lock;
            QString pdf;
        };
        auto wait = std::make_shared<Wait>();
        if (!QCoreApplication::instance()) {
            return QString(); // the program is ending
        }
        QMetaObject::invokeMethod(
            qApp,
            [wait, document] {
                auto* context = new QObject(qApp);
                ViewerFactory::instance().requestOfficePreview(
                    context, document, [wait, context](const QString& pdf) {
                        {
                            QMutexLocker locked(&wait->lock);
                            wait->pdf = pdf;
                        }
                        wait->done.release();
                        context->deleteLater();
                    });
            },
            Qt::QueuedConnection);
        if (!wait->done.tryAcquire(1, timeoutMs)) {
            return QString();
        }
        QMutexLocker locked(&wait->lock);
        return wait->pdf;
    };
}

bool ViewerModuleLoaded()
{
    return s_moduleLoaded;
}

ViewerFactory& ViewerFactory::instance()
{
    if (g_installed) {
        return *g_installed;
    }
    static ViewerFactory* module = [] {
        ViewerFactory* f = loadModule();
        s_moduleLoaded = f != nullptr;
        return f;
    }();
    if (module) {
        return *module;
    }
    static PlaceholderFactory placeholder;
    return placeholder;
}

void ViewerFactory::install(ViewerFactory* factory)
{
    g_installed = factory;
}
