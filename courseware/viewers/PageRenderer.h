#pragma once

// Shows a file with the engine made for it, the same in both viewers of the players: office
// documents in place through LibreOfficeKit (or the PDF preview LibreOffice makes when that
// cannot start), PDF with Qt's PDF module, pictures with Qt's image readers, texts as text,
// video and sound with their controls, and only web pages and Flash movies in the web engine,
// which is started for the first of them. shown() comes once the file is painted on the
// screen, failed() (at once, or later for a video or a document that goes away) with why it
// cannot be shown, unsupported() for a file that no engine here shows. Signals come only for
// the file shown last, and never from inside showFile() but for busy(), which says at once
// that a file takes a while.

#include "core/Result.h"
#include "courseware/Viewers.h"

#include <QWidget>

class MediaPane;
class OfficeDocumentView;
class PdfPane;
class PicturePane;
class QStackedLayout;
class TextPane;
class WebPane;

class PageRenderer final : public QWidget
{
    Q_OBJECT

public:
    enum class Engine
    {
        None,
        Office,  // in place
        Preview, // the PDF LibreOffice made of an office document
        Pdf,
        Picture,
        Text,
        Video,
        Sound,
        Page, // a web page
        Flash,
    };

    explicit PageRenderer(QWidget* parent);
    ~PageRenderer() override;

    // Shows the file at path, which exists.
    void showFile(const QString& path);
    // Nothing shown: the blank page.
    void clear();
    QString file() const { return m_file; }
    Engine engine() const { return m_engine; }
    // Whether the office document shown in place was changed since it was opened or saved.
    bool isModified() const;
    // Saves the office document shown in place; done is called from the event loop, never
    // before save returns, and not once context is gone.
    void save(QObject* context, SavedCallback done);
    void togglePlayback();

Q_SIGNALS:
    void shown();
    void failed(const QString& problem, const QString& detail);
    void unsupported();
    // The office document shown in place went away with its helper (it crashed or hung).
    void documentLost(const QString& reason);
    // The file takes a while (LibreOffice at work): a line saying so.
    void busy(const QString& line);

private:
    enum class State
    {
        Blank,
        Opening,
        Shown,
        Failed
    };

    void openOffice();
    void openPreview();
    void showPreview(const QString& pdf);
    void previewReady(const QString& document, const Result<QString>& preview);
    void showPdf(const QString& pdf, bool slides);
    void showPicture();
    void showMedia(bool sound);
    WebPane* web();
    void showPane(QWidget* pane);
    // Reported from the event loop, for this file only.
    void succeed();
    void fail(const QString& problem, const QString& detail = {});
    void later(std::function<void()> report);

    QStackedLayout* m_stack;
    QWidget* m_blank;
    PdfPane* m_pdf;
    PicturePane* m_picture;
    TextPane* m_text;
    MediaPane* m_media;
    OfficeDocumentView* m_office;
    WebPane* m_web = nullptr; // made for the first web page or movie
    QString m_file;
    Engine m_engine = Engine::None;
    State m_state = State::Blank;
    bool m_officePainted = false;
    bool m_mediaLoaded = false;
    quint64 m_generation = 0;
};
