#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Pictures that cost time to draw, kept in the per-user cache folder so that a later start
// shows them at once. Each file is named by a hash of everything its picture depends on, and
// holds the pixels as they are: reading one takes no decoder and no plugin. A file that is
// missing, cut short or of another shape is simply not found, and the next store replaces it.
// The folder keeps the few pictures stored last.
class PictureCache
{
public:
    // The cache folder of this user and program.
    PictureCache();
    explicit PictureCache(QString folder);

    QImage find(const QByteArray& key) const;
    // Written whole or not at all; false when the folder cannot be written.
    bool store(const QByteArray& key, const QImage& image) const;

    QString fileOf(const QByteArray& key) const;

private:
    QString m_folder;
};
