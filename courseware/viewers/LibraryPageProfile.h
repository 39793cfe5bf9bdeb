#pragma once

// The web profiles that library material is shown in; each keeps nothing on disk. Pages: for
// everything the web view shows but Flash, with the program's scheme (LibraryPageScheme) as
// its only source, no file access, no network, no clipboard, no windows, no downloads.
// Players: for the pages of ours that play Flash (Ruffle), sound and video, with file access
// (the engine loads Ruffle's WebAssembly, and plays media with seeking, from file addresses
// only), but a filter that lets through the player page, Ruffle's folder and the one file
// played. In both, pages lose WebRTC before any script of theirs runs: a page's policy
// cannot hold WebRTC back, and it reaches the network past the request filter.

#include <QWebEngineProfile>

class LibraryPageScheme;
class PageRequestFilter;

class LibraryPageProfile final : public QWebEngineProfile
{
    Q_OBJECT

public:
    enum class Use
    {
        Pages,
        Players
    };

    LibraryPageProfile(Use use, QObject* parent);
    ~LibraryPageProfile() override;

    PageRequestFilter* filter() const { return m_filter; }
    // Null for the players' profile.
    LibraryPageScheme* scheme() const { return m_scheme; }

private:
    PageRequestFilter* m_filter;
    LibraryPageScheme* m_scheme = nullptr;
};
