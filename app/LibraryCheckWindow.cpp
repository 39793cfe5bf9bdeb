/*
 * Runs a library check and shows how it went in a dialog. The constructor lays out the status
 * line, bar and report box; run then calls CheckLibrary and returns only when it has ended, with a
 * callback that moves the bar and lets the window repaint. Since run only fills the widgets, the
 * caller has to show the window first.
 */
#include "app/LibraryCheckWindow.h"

#include "storage/DatabaseConnection.h"
#include "storage/LibraryCheck.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

LibraryCheckWindow::LibraryCheckWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmLibraryCheck"));
    setWindowTitle(QStringLiteral("检查积件库"));
    resize(640, 420);

    m_status = new QLabel(QStringLiteral("正在检查数据库、记录和存储文件……"), this);
    m_status->setObjectName(QStringLiteral("lblStatus"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("prgCheck"));
    // An empty range makes the bar show a busy animation until the first progress call sets a real
    // one.
    m_progress->setRange(0, 0);
    m_report = new QPlainTextEdit(this);
    m_report->setObjectName(QStringLiteral("txtReport"));
    m_report->setReadOnly(true);
    m_report->setAccessibleName(QStringLiteral("检查结果"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("关闭"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addWidget(m_progress);
    layout->addWidget(m_report, 1);
    layout->addWidget(buttons);
}

void LibraryCheckWindow::run(DatabaseConnection& db, const QString& libraryFolder)
{
    LibraryCheckReport report;
    const Result<> checked =
        CheckLibrary(db, libraryFolder, report, [this](qint64 done, qint64 total) {
            // Counts of a large library pass the range of the bar: shown in thousandths.
            m_progress->setRange(0, 1000);
            // Worked out in 64 bits and narrowed only at the end: 250,000 of 1,000,000 gives 250.
            // A total of 0 shows a full bar instead of dividing by zero.
            m_progress->setValue(total > 0 ? int(done * 1000 / total) : 1000);
            // Only painting: the window is modal, and no command may start half way.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
    // Set again here because a check that failed early may never have reported progress, and the
    // busy animation would go on.
    m_progress->setRange(0, 1000);
    m_progress->setValue(1000);
    if (!checked) {
        m_status->setText(QStringLiteral("无法检查积件库。"));
        m_report->setPlainText(checked.error());
        return;
    }
    if (!report.databaseDamage.isEmpty()) {
        // Not a matter of tidying the folder: --repair would not mend it.
        m_status->setText(QStringLiteral("检查完毕:数据库已损坏,请看下面的说明。"));
    } else {
        m_status->setText(report.isClean()
                              ? QStringLiteral("检查完毕,没有发现问题。")
                              : QStringLiteral("检查完毕,发现 %1 个问题。用 kelvastra-db "
                                               "check --repair 可以整理存储文件。")
                                    .arg(report.problemCount()));
    }
    // Findings first, then the notes, which are shown even when there is no problem.
    m_report->setPlainText((report.lines() + report.notes()).join(u'\n'));
}

QString LibraryCheckWindow::reportText() const
{
    return m_report->toPlainText();
}
