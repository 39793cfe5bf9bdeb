#pragma once

// The two viewers of the presentation player and the exercise viewer, and the factory that
// makes them. The viewers that really show material (a web engine, media playback, office
// conversion) live in a module of their own that is loaded only when a player first needs
// one, so that the program starts without them; nothing here names their libraries.

#include <QString>
#include <QWidget>
#include <QtPlugin>
#include <optional>

// Object name "wwW" in the players (the control usrWeb): pictures, web pages, PDF, office
// documents and Flash movies, each shown by navigating to the file.
class WebViewer : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;

    // A blank page.
    virtual void N() = 0;
    // Shows the file at path (a full path); the viewer loads it in its own time. A file it
    // cannot show gives one line in the viewer saying what and why.
    virtual void LoadFiel(const QString& path) = 0;
    // Saves the office document shown in place back to the file it was opened from. No value
    // when it was saved; otherwise why it was not (nothing shown, not an office document, a
    // document that cannot be edited here).
    virtual std::optional<QString> SaveN() = 0;
    // The file shown, empty for the blank page.
    virtual QString shownFile() const = 0;

Q_SIGNALS:
    // The file has been shown (true) or could not be (false, with the reason).
    void fileShown(const QString& path, bool ok, const QString& problem);
};

// Object name "Web" in the players (the object container): video and audio with their
// controls, text files, and for anything else its icon, its name and a way to open it with
// the system's program.
class ObjectViewer : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;

    virtual void showFile(const QString& path) = 0;
    virtual void clear() = 0;
    // Play or pause a video or a sound being shown; nothing for other files.
    virtual void togglePlayback() = 0;
    virtual QString shownFile() const = 0;

Q_SIGNALS:
    void fileShown(const QString& path, bool ok, const QString& problem);
};

class ViewerFactory
{
public:
    virtual ~ViewerFactory() = default;

    virtual WebViewer* createWebViewer(QWidget* parent) = 0;
    virtual ObjectViewer* createObjectViewer(QWidget* parent) = 0;

    // The factory in use: the one installed, else the viewer module loaded on first call,
    // else (no module to be found) one whose viewers only say that nothing can be shown.
    static ViewerFactory& instance();
    // Installs a factory to use from now on (not owned); nullptr goes back to the module.
    static void install(ViewerFactory* factory);
};

#define KelvastraViewerFactory_iid "org.kelvastra.ViewerFactory/1"
Q_DECLARE_INTERFACE(ViewerFactory, KelvastraViewerFactory_iid)
