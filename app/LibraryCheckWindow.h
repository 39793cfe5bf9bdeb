#pragma once

// Object name "frmLibraryCheck".

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class DatabaseConnection;

// The library check as a super administrator runs it from the main window: a progress bar
// while the rows and files are looked at, then the report, one finding a line.
class LibraryCheckWindow : public QDialog
{
    Q_OBJECT

public:
    explicit LibraryCheckWindow(QWidget* parent = nullptr);

    // Checks the library of db in libraryFolder, showing how far it has got, then the report.
    void run(DatabaseConnection& db, const QString& libraryFolder);

    QString reportText() const;

private:
    QLabel* m_status = nullptr;
    QProgressBar* m_progress = nullptr;
    QPlainTextEdit* m_report = nullptr;
};
