#pragma once

// The object container of the players: shows a file by what it is (its type, found from
// its content and its name): a video or a sound plays with its controls, a text is shown to
// be read, and anything else shows its icon and name and can be opened with the program the
// system has for it.

#include "courseware/Viewers.h"

#include <QWidget>

class MediaPane;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedLayout;
struct TextFileContent;

class ObjectContainerViewer final : public QWidget, public ObjectViewer
{
    Q_OBJECT

public:
    explicit ObjectContainerViewer(QWidget* parent = nullptr);

    QWidget* widget() override { return this; }
    // Reports through onShown once the file is shown (a video or a sound once it plays, a
    // text once it is read), or at once when it cannot be; a video or sound that fails later
    // on reports that too.
    void showFile(const QString& path) override;
    void clear() override;
    void togglePlayback() override;
    QString shownFile() const override { return m_file; }

private:
    void showText(const QString& path);
    void presentText(const QString& path, const TextFileContent& content);
    void showOtherFile(const QString& path, const QIcon& icon, const QString& kind);
    void showProblem(const QString& path, const QString& line, const QString& detail = {});
    void report(const QString& path, bool ok, const QString& problem);

    QStackedLayout* m_pages;
    QWidget* m_empty;
    MediaPane* m_media;
    QWidget* m_textPage;
    QLabel* m_textNote;
    QPlainTextEdit* m_text;
    QWidget* m_filePage;
    QLabel* m_fileIcon;
    QLabel* m_fileName;
    QLabel* m_fileKind;
    QPushButton* m_openButton;
    QLabel* m_problem;
    QString m_file;
    // Counts the files shown: a text read in the background for a file no longer shown is
    // dropped.
    quint64 m_showing = 0;
};
