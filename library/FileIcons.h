#pragma once

// Small pictures that tell a file's type, for the lists that show files. An icon store
// keeps one picture per full path (keys compared exactly); paths of one type share the same
// picture, so a store of 100,000 paths holds only a handful of distinct images.

#include <QHash>
#include <QIcon>
#include <QString>
#include <QVector>

// The icon for a file: by its MIME type (name and content) from the icon theme, else the
// generic icon of that kind of type, else the program's own icon. Never a null icon.
QIcon GetFileIcon(const QString& path, bool small = true);

// What a file's icon depends on: the name of its MIME type; empty for a file that is not
// there, which shows the program's own icon.
QString FileIconType(const QString& path);
// The icon of such a type; one picture for each type, shared by all who ask.
QIcon IconOfType(const QString& type);

// The program's own icon, the stand-in for files whose type cannot be told.
QIcon ProgramIcon();

class IconStore
{
public:
    bool contains(const QString& path) const { return m_byPath.contains(path); }
    QIcon icon(const QString& path) const { return m_pictures.value(m_byPath.value(path, -1)); }
    // The paths held, each with its picture.
    int count() const { return int(m_byPath.size()); }
    // The distinct pictures among them: one per type.
    int pictureCount() const { return int(m_pictures.size()); }
    // Adds the file's icon under its path unless the store has one already.
    void ensure(const QString& path);

private:
    QHash<QString, int> m_byPath; // path -> its type's picture
    QHash<QString, int> m_byType;
    QVector<QIcon> m_pictures;
};

// After the call the store holds a picture under the key path.
void EnsureFileIcon(IconStore& store, const QString& path);
