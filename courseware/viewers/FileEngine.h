#pragma once

// Which kind of engine shows a file: by its name for the kinds whose names say enough (the
// office documents, PDF, Flash movies and pictures of WebFileKind), else by the type the
// type database finds from its content and name. The players' page renderer shows each file
// with the engine named here, and the server tells a browser how to show an item by it, so
// that both show one file the same way.

#include <QString>

enum class FileEngine
{
    None, // no engine here shows it
    Office,
    Pdf,
    Picture,
    Text,
    Video,
    Sound,
    Page, // a web page
    Flash,
};

// For the file at path, which exists.
FileEngine EngineForFile(const QString& path);
