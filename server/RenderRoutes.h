#pragma once

// The routes that show an item in the browser without the browser reading its file itself:
// on the main origin the pages of PDF and office documents as JPEG, thumbnails, the text of a
// text file as UTF-8 and the content origin's link for a web page or Flash movie; on the
// content origin (ContentOrigin) those pages and movies themselves. The item is found in the
// worker pool; pictures are drawn on threads of this module's own.
//
//   GET /api/items/{id}/pages                 {count, width, height} (points of page 1)
//   GET /api/items/{id}/pages/{n}.jpg?w=W     page n (from 1), W pixels wide (in steps)
//   GET /api/items/{id}/thumbnail.jpg         a picture, a first page or a video's frame
//   GET /api/items/{id}/text                  text/plain; charset=utf-8
//   GET /api/items/{id}/frame                 {url} on the content origin (html, flash)

#include "server/RouteModule.h"

#include <memory>

class ContentOrigin;
class LateAnswer;
class QObject;
class PageImages;
class QThreadPool;

class RenderRoutes : public RouteModule
{
public:
    RenderRoutes();
    ~RenderRoutes() override;

    void addRoutes(QHttpServer& main, QHttpServer& content, ServerServices& s) override;

private:
    ServerServices* m_services = nullptr;
    std::unique_ptr<PageImages> m_pages;
    std::unique_ptr<ContentOrigin> m_content;
    std::unique_ptr<QThreadPool> m_drawing;
    std::unique_ptr<LateAnswer> m_answers; // every answer goes out through it
    // Where a picture's drawing is started once its item is found: the handlers' thread.
    std::unique_ptr<QObject> m_answerContext;
};
