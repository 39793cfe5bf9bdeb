#pragma once

// Small pictures that tell a file's type, for the lists that show files. An icon store
// keeps one picture per full path (keys compared exactly); paths of one type share the same
// picture, so a store of 100,000 paths holds only a handful of distinct images.

#include <QHash>
#include <QIcon>
#include <QString>

// The icon for a file: by its MIME type (name and content) from the icon theme, else the
// generic icon of that kind of type, else the program's own icon. Never a null icon.
QIcon GetFileIcon(const QString& path, bool small = true);

// The program's own icon, the stand-in for files whose type cannot be told.
QIcon ProgramIcon();

// Makes the system's icon themes reachable (also without a desktop session).
void SetUpIconTheme();

class IconStore
{
public:
    bool contains(const QString& path) const { return m_byPath.contains(path); }
    QIcon icon(const QString& path) const { return m_byPath.value(path); }
    int count() const { return int(m_byPath.size()); }
    // Adds the file's icon under its path unless the store has one already.
    void ensure(const QString& path);

private:
    QHash<QString, QIcon> m_byPath;
};

// After the call the store holds a picture under the key path.
void EnsureFileIcon(IconStore& store, const QString& path);
