#pragma once

// kelvastra-office's side of LibreOfficeKit: the one object that calls it, on a thread of its
// own, so that the thread that talks to the viewer module stays free while LibreOffice works
// (it keeps saying that the helper lives, and it ends the helper when the module goes). Takes
// one request at a time in the order they came and answers each through answered(); tells
// what LibreOffice changed of a document through answered() too. Saving writes a temporary
// file beside the document and puts it in the document's place in one step: the document is
// whole before and after, never half written.

#define LOK_USE_UNSTABLE_API
#include <LibreOfficeKit/LibreOfficeKit.hxx>
#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QSharedMemory>
#include <QString>
#include <QStringList>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

class OfficeHost final : public QObject
{
    Q_OBJECT

public:
    OfficeHost() = default;

    // Starts LibreOfficeKit from its program folder with its own profile; false when it
    // cannot start.
    bool start(const QString& program, const QString& profile);
    // How long LibreOffice has worked on the current request without a sign of life (no
    // callback), in ms; 0 when it works on none. Safe from any thread.
    static qint64 stalledMs();
    // Closes the documents (LibreOffice takes their owner files away) and ends the process.
    [[noreturn]] void leave();

    // One request of the module; its answer comes through answered().
    void take(const QJsonObject& request);

signals:
    // A framed message for the module.
    void answered(const QByteArray& frame);

private:
    // Where LibreOffice shows the cursor and the selection, as it last said (on its own
    // thread), in twips of the current part.
    struct Caret
    {
        OfficeHost* host;
        int doc;
        std::mutex lock;
        QString cursor;
        QString cell; // a sheet's cell cursor, shown also while the text cursor is not
        QString selection;
        bool cursorVisible = true;
        std::atomic<bool> announced{false};
        std::atomic<bool> resized{false}; // the pages' sizes changed since last told
        std::atomic<int> modified{-1};    // as LibreOffice last said, -1 when told already
        std::atomic<bool> differs{false}; // as LibreOffice last said, told or not
        QStringList invalid;              // the areas painted anew since last told
    };

    struct Hosted
    {
        // The caret outlives the document, whose callbacks may come until it is gone.
        std::unique_ptr<Caret> caret;
        std::unique_ptr<lok::Document> document;
        QString path;
    };

    static void callback(int type, const char* payload, void* data);
    static void officeCallback(int type, const char* payload, void* data);
    QString officeError() const;
    void announce(int doc);
    QJsonObject handle(const QJsonObject& m);
    QJsonObject open(const QString& path);
    // A sheet is shown as its author left it active, from its top-left cell.
    static void firstView(lok::Document& doc);
    QJsonObject save(Hosted& hosted);
    // Why saving to path must wait: another computer or program has it; empty when not.
    QString inUse(const QString& path) const;
    static QJsonObject sizeOf(lok::Document& doc);
    QJsonObject paint(lok::Document& doc, const QJsonObject& m);

    std::unique_ptr<lok::Office> m_office;
    QString m_profileUrl; // as LibreOffice writes it into its owner files
    std::map<int, Hosted> m_documents;
    int m_nextId = 0;
    std::unique_ptr<QSharedMemory> m_memory;
};
