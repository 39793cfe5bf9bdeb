#pragma once

// Object name "frmFile".

// The import window: the teacher browses the drives, collects files in a selection list and
// imports them as one batch, every file with the kind and the title of the menu command that
// opened the window.

#include "controls/BusyCloseGuard.h"
#include "core/NativeFolder.h"
#include "library/FileIcons.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

class ClickLabel;
class QComboBox;
class QFileSystemModel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTreeView;

class QTimer;

class ImportWindow : public QWidget
{
    Q_OBJECT

public:
    // Takes its caption, file filter and kind from the hand-off values of the shared state,
    // so the opening command sets those first.
    // The title, file patterns and kind of the menu command that opened the window.
    ImportWindow(const QString& title, const QString& pattern, qint32 kind,
                 QWidget* parent = nullptr);
    ~ImportWindow() override;

    // Adds one file to the selection list. False only when the file is in use and the user
    // chose not to add it; a file already in the list counts as added.
    bool AddToSelection(const QString& path);

    // True when another program holds the file so that it cannot be had to oneself.
    static bool IsFileInUse(const QString& path);

    // What dropping these on the selection list does: files are added, folders add their
    // files that match the window's filter. Stops at the first file the user declines.
    void AddDroppedUrls(const QList<QUrl>& urls);

    // The full paths in the selection list, in its order.
    QStringList selectedPaths() const;

    // The folder whose files the file list shows.
    QString currentFolder() const { return m_folder; }

    // The design size, which the frame gives a new import window.
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void arrange();
    void fillDrives();
    int driveItem(const QString& root);
    void onDriveChosen(int index);
    void showFolder(const QString& folder);
    void onFolderChosen();
    void setPatterns(const QString& filter);
    void fillFiles();
    // The folder's files that match the window's patterns, read by the bytes of their names.
    QList<NativeFile> matchingFiles(const QString& folder) const;
    QString pathInFolder(const QString& name) const;
    // Adds a file of the file list (which knows the bytes of its name).
    bool addListed(const QListWidgetItem* item);
    // The file at native, shown (and found again) as path.
    bool addNative(const QByteArray& native, const QString& path);
    static bool isNativeFileInUse(const QByteArray& native, const QString& path);

    void addAllListed();
    void clearSelection();
    void removeEntry(QListWidgetItem* item);
    void startImport();
    void cancelWindow();

    QComboBox* m_drive1 = nullptr;
    QTreeView* m_dir1 = nullptr;
    QFileSystemModel* m_folders = nullptr;
    QListWidget* m_file1 = nullptr;
    ClickLabel* m_lblRight = nullptr;
    ClickLabel* m_lblLeft = nullptr;
    QListWidget* m_lvw = nullptr;
    QPushButton* m_cmdStart = nullptr;
    QPushButton* m_cmdCancel = nullptr;

    IconStore m_icons;
    QHash<QString, QListWidgetItem*> m_entries; // by full path
    QList<QRegularExpression> m_patterns;       // matching ignoring letter case
    QString m_folder;
    bool m_movingFolder = false;
    BusyCloseGuard m_guard; // while importing
    QElapsedTimer m_opened;
    QTimer* m_keepInView = nullptr;
};
