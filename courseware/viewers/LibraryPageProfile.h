#pragma once

// The web profiles that library material is shown in; each keeps nothing on disk. Pages: for
// everything the web view shows but Flash, with the program's scheme (LibraryPageScheme) as
// its only source, no file access, no network, no clipboard, no windows, no downloads.
// Flash: for Ruffle's page, with file access (the engine loads Ruffle's WebAssembly from file
// addresses only), but a filter that lets through Ruffle's folder, the player page and the
// one movie. In both, pages lose WebRTC before any script of theirs runs: a page's policy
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
        Flash
    };

    LibraryPageProfile(Use use, QObject* parent);
    ~LibraryPageProfile() override;

    PageRequestFilter* filter() const { return m_filter; }
    // Null for the Flash profile.
    LibraryPageScheme* scheme() const { return m_scheme; }

private:
    PageRequestFilter* m_filter;
    LibraryPageScheme* m_scheme = nullptr;
};
