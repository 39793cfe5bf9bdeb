#pragma once

// The two viewers of the presentation player and the exercise viewer, and the factory that
// makes them. The viewers that really show material (a web engine, media playback, office
// conversion) live in a module of their own that is loaded only when a player first needs
// one, so that the program starts without them. The module sees nothing of the program but
// this header: the interfaces are plain abstract classes, and what the viewers need of the
// program (opening a file with the system's program) they get through callbacks.

#include "core/Result.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QWidget>
#include <QtPlugin>
#include <functional>

// What a viewer tells its window once a file is painted on the screen (its first page, its
// first frame), or found that it cannot be shown: the file, whether it is shown, and if not,
// why (one line, also shown in the viewer itself).
using ShownCallback = std::function<void(const QString& path, bool ok, const QString& problem)>;
// What a save ended with: when it failed, why the document was not saved, in one line.
using SavedCallback = std::function<void(const Result<>& saved)>;

// Object name "wwW" in the players (the control usrWeb): whatever it is given, shown as the
// object container shows it (office documents, PDF, pictures, web pages, Flash movies, texts,
// video and sound); a file that nothing shows gives one line saying so.
class WebViewer
{
public:
    virtual ~WebViewer() = default;

    virtual QWidget* widget() = 0;
    // A blank page.
    virtual void N() = 0;
    // Shows the file at path (a full path); the viewer loads it in its own time, without
    // blocking the window. A file it cannot show gives one line in the viewer saying what and
    // why.
    virtual void LoadFiel(const QString& path) = 0;
    // Saves the office document shown in place back to the file it was opened from, in the
    // viewer's own time: done is called from the event loop once it is saved or cannot be
    // (nothing shown, not an office document, a document that cannot be edited here, the file
    // in use elsewhere), never before SaveN returns, and not at all once the viewer is gone.
    virtual void SaveN(SavedCallback done) = 0;
    // The file shown, empty for the blank page.
    virtual QString shownFile() const = 0;
    // Whether the document shown has been changed here since it was opened or last saved:
    // leaving it then would lose the change.
    virtual bool isModified() const { return false; }

    ShownCallback onShown;
};

// Object name "Web" in the players (the object container): every kind the web view shows,
// video and audio with their controls; a file that nothing shows gets its icon, its name and
// a way to open it with the system's program.
class ObjectViewer
{
public:
    virtual ~ObjectViewer() = default;

    virtual QWidget* widget() = 0;
    virtual void showFile(const QString& path) = 0;
    virtual void clear() = 0;
    // Play or pause a video or a sound being shown; nothing for other files.
    virtual void togglePlayback() = 0;
    virtual QString shownFile() const = 0;
    // As for the web view: an office document shown in place can be changed and saved here.
    virtual bool isModified() const { return false; }
    virtual void save(SavedCallback done) { done(Fail(QStringLiteral("显示的不是Office文档"))); }

    ShownCallback onShown;
    // Opens a file with the program the system associates with its type.
    std::function<void(const QString& path)> openWithSystem;
};

class ViewerFactory
{
public:
    virtual ~ViewerFactory() = default;

    // The viewers belong to their widget(), which belongs to parent: deleting the widget
    // deletes the viewer.
    virtual WebViewer* createWebViewer(QWidget* parent) = 0;
    virtual ObjectViewer* createObjectViewer(QWidget* parent) = 0;
    // The PDF preview of an office document as the office viewer makes and keeps it: done gets
    // its path, or empty text when none can be had. Called on the window thread; done is called
    // from the event loop, never from inside the call, and not once context is gone.
    // Defined here, so that the module needs no part of the program's own code for it.
    virtual void requestOfficePreview(QObject* context, const QString& document,
                                      std::function<void(const QString& pdf)> done)
    {
        Q_UNUSED(document);
        QMetaObject::invokeMethod(
            context, [done] { done({}); }, Qt::QueuedConnection);
    }

    // The first frame of a Flash movie, fitted into size, as the players' Flash player draws it:
    // done gets a null image when the movie cannot be played or draws nothing. Called on the
    // window thread; done is called from the event loop, never from inside the call, and not
    // once context is gone (deleting it also gives up a request not yet under way).
    virtual void requestFlashFrame(QObject* context, const QString& movie, QSize size,
                                   std::function<void(const QImage& frame)> done)
    {
        Q_UNUSED(movie);
        Q_UNUSED(size);
        QMetaObject::invokeMethod(
            context, [done] { done({}); }, Qt::QueuedConnection);
    }

    // The factory in use: the one installed, else the viewer module loaded on first call,
    // else (no module to be found) one whose viewers only say that nothing can be shown.
    static ViewerFactory& instance();
    // Installs a factory to use from now on (not owned); nullptr goes back to the module.
    static void install(ViewerFactory* factory);
};

// Whether the viewer module has been loaded into this process.
bool ViewerModuleLoaded();

// The office documents' PDF previews for the preview pane's pictures, from the factory in use
// (the viewer module, loaded on the first office document): callable from a worker thread,
// which waits for the preview, at most timeoutMs.
std::function<QString(const QString& document)> OfficePreviewSource(int timeoutMs = 90000);
// The Flash movies' first frames for the preview pane, at most edge pixels a side, from the
// factory in use (the viewer module and its web engine, started on the first movie): callable
// from a worker thread, which waits for the frame, at most timeoutMs, and gives up at once when
// wanted() turns false (the selection has moved on); a null image when there is none.
std::function<QImage(const QString& movie, int edge, const std::function<bool()>& wanted)>
FlashPreviewSource(int timeoutMs = 30000);

#define KelvastraViewerFactory_iid "org.kelvastra.ViewerFactory/1"
Q_DECLARE_INTERFACE(ViewerFactory, KelvastraViewerFactory_iid)
