// The picture cache keeps pictures across starts, and only the ones stored last.

#include "controls/PictureCache.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class tst_PictureCache : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void picturesComeBackAsStored();
    void onlyTheNewestPicturesStay();
};

namespace {

QImage picture(int seed)
{
    QImage image(37, 11, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The blue value comes from the seed alone, so pictures of two seeds here never
            // compare equal. Red runs past 255 from seed 4 on (36 * 7 + 4 = 256), where qRgb keeps
            // the low byte.
            image.setPixel(x, y, qRgb(x * 7 + seed, y * 23, seed * 5));
        }
    }
    return image;
}

} // namespace

void tst_PictureCache::picturesComeBackAsStored()
{
    QTemporaryDir dir;
    const PictureCache cache(dir.filePath(QStringLiteral("pictures"))); // made when needed
    QVERIFY(cache.find("a").isNull());
    QVERIFY(cache.store("a", picture(1)));
    QVERIFY(cache.store("b", picture(2).convertToFormat(QImage::Format_RGB32)));
    QCOMPARE(cache.find("a"), picture(1));
    // QImage compares pixel formats too, so the picture stored as RGB32 has to come back as
    // ARGB32_Premultiplied.
    QCOMPARE(cache.find("b"), picture(2));
    QVERIFY(cache.store("a", picture(3))); // a later store replaces it
    QCOMPARE(cache.find("a"), picture(3));
}

void tst_PictureCache::onlyTheNewestPicturesStay()
{
    QTemporaryDir dir;
    const PictureCache cache(dir.path());
    const QDateTime start = QDateTime::currentDateTime().addDays(-1);
    for (int i = 0; i < 12; ++i) {
        const QByteArray key = QByteArray::number(i);
        QVERIFY(cache.store(key, picture(i)));
        QFile file(cache.fileOf(key));
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Times set one second apart, a day back, give the files a clear order of age whatever the
        // clock's resolution: storing key 8 finds 0 as the oldest, and after key 11 the keys 4 to
        // 11 are left.
        QVERIFY(file.setFileTime(start.addSecs(i), QFileDevice::FileModificationTime));
    }
    for (int i = 0; i < 12; ++i) {
        QCOMPARE(cache.find(QByteArray::number(i)).isNull(), i < 4); // eight are kept
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 8);
}

QTEST_MAIN(tst_PictureCache)
#include "tst_picturecache.moc"
