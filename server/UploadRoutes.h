#pragma once

// The routes that bring a teacher's files into the library from a browser:
//   POST /api/uploads {name, size, kind, title}            -> {upload, chunk, received}
//   PUT  /api/uploads/{upload}?offset=N  (the chunk's bytes) -> {received, size}
//   POST /api/uploads/{upload}/finish {folder, duplicate, newName} -> {id}
//   DELETE /api/uploads/{upload}                          (the teacher skips the file)
// The title is one of the kind's import menus ("力学知识" ... for kind 1), or empty for the
// kind's first; a refused chunk's answer says where the part ends ("received").
// The page sends a file in chunks (Qt HTTP Server holds each request body whole), which the
// UploadStore appends to a part file; the finish imports the part as the desktop's import
// does, in the teacher's name, recorded under the file's own name and the folder the page
// names. A file of that name from that folder already in the teacher's items is answered with
// 409 and the desktop's question, the part kept, until the page finishes again with
// "overwrite" or "rename" and a new name. Teachers and super administrators only; every route
// checks that the request may change anything. The texts of the new items are read by the
// server's own content reader, as the desktop's reader picks up an import.

#include "server/RouteModule.h"

#include <memory>

class BackgroundContentReader;
class DatabaseConnection;
class LateAnswer;
class QTimer;
class UploadStore;

class UploadRoutes : public RouteModule
{
public:
    UploadRoutes();
    ~UploadRoutes() override;

    void addRoutes(QHttpServer& main, QHttpServer& content, ServerServices& s) override;

private:
    std::unique_ptr<LateAnswer> m_answers;
    std::shared_ptr<UploadStore> m_store;
    std::unique_ptr<QTimer> m_sweep;
    std::unique_ptr<DatabaseConnection> m_textsDb;
    std::unique_ptr<BackgroundContentReader> m_texts;
};
