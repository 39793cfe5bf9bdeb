/*
 * Passes each request on to the class that does the work: viewers are made anew under the caller's
 * parent, while office previews and Flash frames go to shared objects that answer through the done
 * callback.
 */
#include "courseware/viewers/ViewerModule.h"

#include "courseware/viewers/FlashFrameGrabber.h"
#include "courseware/viewers/ObjectContainerViewer.h"
#include "courseware/viewers/OfficeConverter.h"
#include "courseware/viewers/WebEngineViewer.h"

WebViewer* ViewerModule::createWebViewer(QWidget* parent)
{
    return new WebEngineViewer(parent);
}

ObjectViewer* ViewerModule::createObjectViewer(QWidget* parent)
{
    return new ObjectContainerViewer(parent);
}

void ViewerModule::requestOfficePreview(QObject* context, const QString& document,
                                        std::function<void(const QString& pdf)> done)
{
    OfficeConverter& converter = OfficeConverter::shared();
    if (const QString kept = converter.cachedPreview(document); !kept.isEmpty()) {
        // Even a kept preview answers through the event loop, so done does not run inside this
        // call, and is dropped if context is destroyed first.
        QMetaObject::invokeMethod(
            context, [done, kept] { done(kept); }, Qt::QueuedConnection);
        return;
    }
    // context asks for this one document only: its answer is the first for that document.
    QObject::connect(&converter, &OfficeConverter::finished, context,
                     [context, document, done](const QString& made, const Result<QString>& pdf) {
                         if (made != document) {
                             return;
                         }
                         // Removes all of context's connections to this signal, so a context can
                         // wait for one preview at a time.
                         QObject::disconnect(&OfficeConverter::shared(), &OfficeConverter::finished,
                                             context, nullptr);
                         // A failed conversion reaches the caller as an empty path, without its
                         // reason.
                         done(pdf ? *pdf : QString());
                     });
    converter.request(context, document);
}

void ViewerModule::requestFlashFrame(QObject* context, const QString& movie, QSize size,
                                     std::function<void(const QImage& frame)> done)
{
    FlashFrameGrabber::shared().request(context, movie, size, std::move(done));
}
