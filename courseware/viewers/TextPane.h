#pragma once

// A text file to be read: decoded in the background as TextFileContent decides (UTF-8, else
// GB18030), with a note when only its beginning is shown. painted() tells when the text is
// first on the screen, failed() why it could not be read.

#include <QWidget>

class QLabel;
class QPlainTextEdit;
struct TextFileContent;

class TextPane final : public QWidget
{
    Q_OBJECT

public:
    explicit TextPane(QWidget* parent = nullptr);

    void open(const QString& path);
    void close();

Q_SIGNALS:
    void painted();
    void failed(const QString& problem);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void present(const TextFileContent& content);

    QLabel* m_note;
    QPlainTextEdit* m_text;
    // Counts the files opened: a text read in the background for a file no longer shown is
    // dropped.
    quint64 m_opening = 0;
    bool m_reported = true;
};
