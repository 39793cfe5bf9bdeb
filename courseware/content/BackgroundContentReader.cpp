/*
 * A timer wakes the reader, and a wake hands one round to the thread pool, which counts the
 * waiting items and, when there are some, has ContentCatchUp read them. The round reports back
 * through calls queued to this object's thread, so the count and the failure flag change there
 * alone. Once that flag is set, later wakes return at once. The stop flag is shared with the
 * running round.
 */
#include "courseware/content/BackgroundContentReader.h"

#include "courseware/content/BinaryOfficeText.h"
#include "courseware/content/ContentCatchUp.h"
#include "storage/ContentTable.h"
#include "storage/DatabaseConnection.h"

#include <QPointer>
#include <QSqlError>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

BackgroundContentReader::BackgroundContentReader(DatabaseConnection& db,
                                                 const QString& attachmentFolder, QObject* parent)
    : QObject(parent), m_connection(db.conn().connectionName()), m_dialect(db.dialect()),
      m_folder(attachmentFolder), m_stop(std::make_shared<std::atomic_bool>(false))
{
    m_timer.setInterval(kIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &BackgroundContentReader::wake);
    m_timer.start();
}

BackgroundContentReader::~BackgroundContentReader()
{
    *m_stop = true;
    // The flag is set before this, so that once the conversion under way has ended, the round
    // takes up no further file that could start another.
    BinaryOfficeText::stopRunning();
    m_round.waitForFinished();
}

void BackgroundContentReader::told(qint64 waiting)
{
    // The count starts at -1, so the first one told is signalled even when it is 0.
    if (waiting != m_waiting) {
        m_waiting = waiting;
        Q_EMIT waitingChanged(waiting);
    }
}

void BackgroundContentReader::wake()
{
    if (m_failed || m_round.isRunning() || *m_stop) {
        return;
    }
    const QPointer<BackgroundContentReader> self(this);
    const auto tell = [self](qint64 waiting) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, waiting] {
                if (self) {
                    self->told(waiting);
                }
            },
            Qt::QueuedConnection);
    };
    m_round = QtConcurrent::run([self, tell, stop = m_stop, connection = m_connection,
                                 dialect = m_dialect, folder = m_folder] {
        const QString name = QStringLiteral("kelvastra-content-") + QUuid::createUuid().toString();
        QString error;
        {
            QSqlDatabase db = QSqlDatabase::cloneDatabase(connection, name);
            if (!db.open()) {
                error = db.lastError().text();
            } else if (ContentTable::tableExists(db, dialect)) {
                const qint64 waiting = ContentTable::waitingCount(db, dialect);
                tell(waiting);
                if (waiting > 0) {
                    error = ContentCatchUp::run(db, dialect, folder, *stop, tell).error;
                }
            }
            db.close();
        }
        // Qt wants no QSqlDatabase of this name left when it is removed, hence the inner block
        // that ends db's life first.
        QSqlDatabase::removeDatabase(name);
        QMetaObject::invokeMethod(
            self.data(),
            [self, error] {
                if (self) {
                    self->m_failed = !error.isEmpty();
                    Q_EMIT self->roundEnded(error);
                }
            },
            Qt::QueuedConnection);
    });
}
