#pragma once

// Office documents are shown as PDF previews that LibreOffice makes. LibreOffice runs
// headless in a profile of its own, as a separate process, one conversion at a time (one
// profile serves one LibreOffice at a time); the window thread only starts it and hears
// when it ends. It ends with the program, also when the program is killed. Each preview is kept in
// the cache folder under the document's path, size and modification time, so an unchanged document
// opens again at once.

#include "core/Result.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>

class QProcess;
class QTemporaryDir;

class OfficeConverter final : public QObject
{
    Q_OBJECT

public:
    // The converter of this process; it belongs to the application object.
    static OfficeConverter& shared();
    ~OfficeConverter() override;

    // The preview of the document as it is now; empty when none is cached.
    QString cachedPreview(const QString& document) const;
    // Asks for a preview of document for requester, in place of what requester asked for
    // before. finished() tells when it is there, or why there is none.
    void request(QObject* requester, const QString& document);
    // requester waits for nothing any more. A conversion already running goes on, so that
    // its preview is there for the next time.
    void cancel(QObject* requester);

Q_SIGNALS:
    // The preview made of document, or why there is none, in one line.
    void finished(const QString& document, const Result<QString>& preview);

private:
    explicit OfficeConverter(QObject* parent);
    void startNext();
    void conversionEnded();
    void stopProcess();
    void prune();

    struct Wanted
    {
        QPointer<QObject> requester;
        QString document;
    };
    QList<Wanted> m_wanted;
    QProcess* m_process = nullptr;
    std::unique_ptr<QTemporaryDir> m_output;
    QString m_running;
    QString m_runningFolder;
    QTimer m_limit;
    int m_limitMs = 0; // of the conversion running
    bool m_timedOut = false;
    int m_restarts = 0; // of the office process, which asks for one on a fresh profile
};
