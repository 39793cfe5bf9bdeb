#pragma once

// The first frame of a Flash movie as a picture, for the preview pane: the movie plays muted in
// a page of ours in a view that is never on the screen, held to the same rules as the players'
// Flash (LibraryPageProfile's players' profile: nothing kept on disk, no network, only the
// player page, Ruffle and the one movie). Once Ruffle has drawn something, the part of its
// canvas that the movie fills is read back and handed on. One page serves every movie in turn:
// requests wait in a queue, and one whose context is gone by its turn (or during it) is
// dropped. The web engine starts with the first request; the page goes again once it has been
// idle for a while. A movie that Ruffle cannot play, or that draws nothing within a few
// seconds, gives a null image.

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QTimer>
#include <QUrl>
#include <deque>
#include <functional>

class LibraryPage;
class LibraryPageProfile;
class QWebEngineView;

class FlashFrameGrabber final : public QObject
{
    Q_OBJECT

public:
    using Done = std::function<void(const QImage& frame)>;

    // The one grabber of the process, made on first use (which starts the web engine), and
    // again after it has gone for being idle.
    static FlashFrameGrabber& shared();
    ~FlashFrameGrabber() override;

    // The first frame of movie (a full path) fitted into size; done is called from the event
    // loop, never from inside the call, and not at all once context is gone.
    void request(QObject* context, const QString& movie, QSize size, Done done);

private:
    struct Request
    {
        QPointer<QObject> context;
        QString movie;
        QSize size;
        Done done;
    };

    FlashFrameGrabber();
    // Begins the request at the head of the queue, when none is under way.
    void next();
    void pageTitle(const QString& title);
    void poll();
    // Ends the request under way with frame (null: none), and goes on to the next.
    void finish(const QImage& frame);
    // Goes, idle: the page and its renderer process with it.
    void retire();
    static void releasePageAtExit();

    LibraryPageProfile* m_profile;
    QWebEngineView* m_view;
    LibraryPage* m_page;
    std::deque<Request> m_queue;
    QUrl m_address; // the page of the movie under way
    bool m_busy = false;
    bool m_playing = false;
    bool m_asking = false; // a read-back is on its way
    quint64 m_generation = 0;
    QTimer m_poll;
    QTimer m_limit;
    QTimer m_idle;
};
