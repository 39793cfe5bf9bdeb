// The source folders form layers: app on top; courseware, library, users and controls; then
// storage; core at the bottom; the programs in tools/ and the web server in server/ above them
// all. A file includes only its own layer and those below, no two folders include each other,
// core and storage see no widgets, and storage shows no messages. Read from the sources themselves,
// so that a wrong include fails here and not in a review.

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

// A sub-folder (courseware/viewers, storage/access) belongs to its folder's layer.
const QHash<QString, int> kLayer = {
    {QStringLiteral("core"), 0},  {QStringLiteral("storage"), 1}, {QStringLiteral("controls"), 2},
    {QStringLiteral("users"), 2}, {QStringLiteral("library"), 2}, {QStringLiteral("courseware"), 2},
    {QStringLiteral("app"), 3},   {QStringLiteral("tools"), 4},   {QStringLiteral("server"), 4},
};

struct Include
{
    QString file; // relative to the source folder
    int line = 0;
    QString target; // as written between the quotes or brackets
};

QString folderOf(const QString& path)
{
    return path.section(u'/', 0, 0);
}

QList<Include> includesOf(const QString& folder)
{
    static const QRegularExpression directive(
        QStringLiteral("^\\s*#\\s*include\\s*[<\"]([^>\"]+)[>\"]"));
    QList<Include> found;
    const QString root = QStringLiteral(KELVASTRA_SOURCE_DIR);
    QDirIterator it(root + u'/' + folder, {QStringLiteral("*.h"), QStringLiteral("*.cpp")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            qFatal("cannot read %s", qPrintable(path));
        }
        int number = 0;
        while (!file.atEnd()) {
            const QString text = QString::fromUtf8(file.readLine());
            ++number;
            if (const auto m = directive.match(text); m.hasMatch()) {
                found.append({path.mid(root.size() + 1), number, m.captured(1)});
            }
        }
    }
    return found;
}

QList<Include> allIncludes()
{
    QList<Include> all;
    for (auto it = kLayer.cbegin(); it != kLayer.cend(); ++it) {
        all += includesOf(it.key());
    }
    return all;
}

QString where(const Include& include)
{
    return QStringLiteral("%1:%2 includes %3")
        .arg(include.file)
        .arg(include.line)
        .arg(include.target);
}

} // namespace

class tst_Layers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void includesReachOnlyDownwards()
    {
        QStringList wrong;
        for (const Include& include : allIncludes()) {
            const QString target = folderOf(include.target);
            if (include.target.contains(u'/') && kLayer.contains(target) &&
                kLayer.value(target) > kLayer.value(folderOf(include.file))) {
                wrong << where(include);
            }
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    }

    void noTwoFoldersIncludeEachOther()
    {
        QHash<QString, QSet<QString>> reaches;
        QHash<QString, Include> example;
        for (const Include& include : allIncludes()) {
            const QString from = folderOf(include.file);
            const QString to = folderOf(include.target);
            if (include.target.contains(u'/') && kLayer.contains(to) && from != to) {
                reaches[from].insert(to);
                example.insert(from + u'>' + to, include);
            }
        }
        QStringList wrong;
        for (auto it = reaches.cbegin(); it != reaches.cend(); ++it) {
            for (const QString& to : it.value()) {
                if (it.key() < to && reaches.value(to).contains(it.key())) {
                    wrong << where(example.value(it.key() + u'>' + to)) + QStringLiteral(" and ") +
                                 where(example.value(to + u'>' + it.key()));
                }
            }
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    }

    // Storage describes what happened and leaves telling it to the program (the database
    // handler it installs): no message box, question or wait box of its own.
    void storageAsksNobody()
    {
        QStringList wrong;
        for (const Include& include : includesOf(QStringLiteral("storage"))) {
            if (include.target == QLatin1String("core/Messages.h")) {
                wrong << where(include);
            }
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    }

    void coreAndStorageUseNoWidgets()
    {
        static const QRegularExpression gui(QStringLiteral("^Qt(Widgets|Gui)(/|$)"));
        QStringList wrong;
        for (const QString& folder : {QStringLiteral("core"), QStringLiteral("storage")}) {
            for (const Include& include : includesOf(folder)) {
                if (gui.match(include.target).hasMatch()) {
                    wrong << where(include);
                }
            }
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    }
};

QTEST_GUILESS_MAIN(tst_Layers)
#include "tst_layers.moc"
