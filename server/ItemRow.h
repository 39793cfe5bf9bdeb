#pragma once

// One item of the library as the server's routes describe it (server/ItemLookup finds one by
// its id, server/ItemRowColumns reads them from a list).

#include <QString>

struct ItemRow
{
    QString id;       // the stored name (SaveFileName)
    QString name;     // the file's own name as imported (FileName)
    QString folder;   // where it was imported from (FolderName)
    QString user;     // who imported it (CurrentUser)
    QString date;     // when: "yyyy-MM-dd HH:mm:ss", as stored
    int kind = 0;     // Schema::FileKind
    QString title;    // the import's title ("导入文本", "习题", ...)
    QString path;     // the stored file: the library folder + id
    qint64 size = -1; // of the stored file; -1 when there is no such file
};
