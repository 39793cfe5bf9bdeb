/*
 * Reads a text file on a pool thread, shows it in a read-only editor and reports its first paint.
 * open() empties the pane and starts the read; the watcher then brings the result to present() on
 * the pane's own thread. m_opening ties each read to the open() that began it. m_reported is true
 * while no painted() is owed: present() lowers it, and the first paint the event filter sees
 * raises it again.
 */
#include "courseware/viewers/TextPane.h"

#include "courseware/viewers/TextFileContent.h"

#include <QEvent>
#include <QFutureWatcher>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPromise>
#include <QThreadPool>
#include <QVBoxLayout>
#include <memory>

TextPane::TextPane(QWidget* parent)
    : QWidget(parent), m_note(new QLabel(this)), m_text(new QPlainTextEdit(this))
{
    m_note->setObjectName(QStringLiteral("textNote"));
    m_text->setObjectName(QStringLiteral("textView"));
    m_text->setReadOnly(true);
    m_text->setAccessibleName(QStringLiteral("文本内容"));
    m_note->setVisible(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_note);
    layout->addWidget(m_text, 1);
    m_text->viewport()->installEventFilter(this);
}

void TextPane::open(const QString& path)
{
    close();
    // Reading and decoding a few megabytes from a slow or network disk would stop the window.
    const quint64 opening = m_opening;
    auto* watcher = new QFutureWatcher<TextFileContent>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, opening] {
        watcher->deleteLater();
        // With file A opened and then B, A's read carries 1 while the counter is at 2, so its text
        // is dropped. The count is tested because result() may not be called on a future that
        // ended without one.
        if (opening == m_opening && watcher->future().resultCount() > 0) {
            present(watcher->result());
        }
    });
    // QPromise cannot be copied; the shared pointer lets the task's lambda be copied. The task
    // holds no pointer to the pane, which may be destroyed while the read still runs.
    auto promise = std::make_shared<QPromise<TextFileContent>>();
    watcher->setFuture(promise->future());
    QThreadPool::globalInstance()->start([promise, path] {
        promise->start();
        promise->addResult(ReadTextFile(path));
        promise->finish();
    });
}

void TextPane::close()
{
    ++m_opening;
    // Raised before the text is cleared, so the repaint of the empty editor is not reported as a
    // file shown.
    m_reported = true;
    m_text->clear();
    m_note->setVisible(false);
}

void TextPane::present(const TextFileContent& content)
{
    if (!content.problem.isEmpty()) {
        Q_EMIT failed(content.problem);
        return;
    }
    m_text->setPlainText(content.text);
    m_note->setText(QStringLiteral("文件较大,只显示前 %1 MB").arg(kTextReadLimit / (1024 * 1024)));
    m_note->setVisible(content.cut);
    m_reported = false;
    m_text->viewport()->update();
    if (!m_text->isVisible()) {
        // Not on the screen (the window hidden): read is as far as it gets.
        m_reported = true;
        Q_EMIT painted();
    }
}

bool TextPane::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && !m_reported) {
        m_reported = true;
        // Once this paint is done.
        QMetaObject::invokeMethod(this, &TextPane::painted, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}
