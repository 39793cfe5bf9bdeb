#pragma once

// The program's own URL scheme ("kelvastra:") through which the web view shows library
// material. Each file shown gets an origin of its own (a fresh host name) that serves that
// file and the files beside it in its folder, nothing else: no folder listing, no sub-folder,
// no "..", no hidden file, and no link that leads out of the folder. Every HTML page it serves
// carries the page policy (PagePolicy.h). What would run script outside that policy is served
// so that it cannot: an SVG picture is shown inside a small page of ours as an <img>
// (animation plays, scripts do not; the page reports through its title whether the picture
// could be shown), XML as text, a text file as text.

#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

inline constexpr char16_t kPageShown[] = u"kelvastra:shown";
inline constexpr char16_t kPageFailed[] = u"kelvastra:failed";

class LibraryPageScheme final : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT

public:
    static const QByteArray kName;

    // Once, before the web engine starts.
    static void registerScheme();

    explicit LibraryPageScheme(QObject* parent);

    // Serves file (a full path) and its folder under a new origin, and gives the address to
    // show it at. reportsByTitle: the address is a page of ours that sets its title to
    // kPageShown or kPageFailed.
    QUrl show(const QString& file, bool* reportsByTitle);
    // Serves nothing any more.
    void clear();

    // The origin's host name of the file shown, empty when none.
    QString host() const { return m_host; }
    // Whether the address, loaded as a document (a frame, an object), is one that keeps to
    // the page policy: an HTML page or a page of ours, or a file without script at all.
    static bool safeAsDocument(const QUrl& address);

    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    QString m_host;
    QString m_folder; // canonical
    QString m_file;   // canonical
};
