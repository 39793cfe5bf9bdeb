#include "courseware/Viewers.h"

#include "core/InstallLayout.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMutex>
#include <QPluginLoader>
#include <QPointer>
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

namespace {

// Asks the factory on the window thread, where it and its answer live, and waits here (a
// worker thread) for the answer, at most timeoutMs, giving up early once wanted() says no. The
// question's context lives on the window thread; giving up deletes it, which withdraws the
// question, and an answer that still comes lands in nothing.
template <typename T>
T AwaitFactory(std::function<void(ViewerFactory& factory, QObject* context,
                                  std::function<void(const T& answer)> done)>
                   ask,
               int timeoutMs, const std::function<bool()>& wanted)
{
    struct Wait
    {
        QSemaphore done;
        QMutex lock;
        T answer{};
        QPointer<QObject> context; // touched on the window thread only
    };
    auto wait = std::make_shared<Wait>();
    if (!QCoreApplication::instance()) {
        return T(); // the program is ending
    }
    QMetaObject::invokeMethod(
        qApp,
        [wait, ask] {
            auto* context = new QObject(qApp);
            wait->context = context;
            ask(ViewerFactory::instance(), context, [wait, context](const T& answer) {
                {
                    QMutexLocker locked(&wait->lock);
                    wait->answer = answer;
                }
                wait->done.release();
                context->deleteLater();
            });
        },
        Qt::QueuedConnection);
    constexpr int kStepMs = 50;
    QElapsedTimer waited;
    waited.start();
    while (!wait->done.tryAcquire(1, kStepMs)) {
        if (waited.elapsed() >= timeoutMs || (wanted && !wanted())) {
            if (QCoreApplication::instance()) {
                QMetaObject::invokeMethod(
                    qApp, [wait] { delete wait->context.data(); }, Qt::QueuedConnection);
            }
            return T();
        }
    }
    QMutexLocker locked(&wait->lock);
    return wait->answer;
}

} // namespace

std::function<QString(const QString& document)> OfficePreviewSource(int timeoutMs)
{
    return [timeoutMs](const QString& document) {
        return AwaitFactory<QString>(
            [document](ViewerFactory& factory, QObject* context, auto done) {
                factory.requestOfficePreview(context, document, std::move(done));
            },
            timeoutMs, {});
    };
}

std::function<QImage(const QString& movie, int edge, const std::function<bool()>& wanted)>
FlashPreviewSource(int timeoutMs)
{
    return [timeoutMs](const QString& movie, int edge, const std::function<bool()>& wanted) {
        return AwaitFactory<QImage>(
            [movie, edge](ViewerFactory& factory, QObject* context, auto done) {
                factory.requestFlashFrame(context, movie, {edge, edge}, std::move(done));
            },
            timeoutMs, wanted);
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
