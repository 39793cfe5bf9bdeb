/*
 * Keeps the courseware sets of each user in a JSON file in one folder. The public methods list,
 * put and remove take the mutex and load the file through read; put and remove then change the
 * list in memory and hand it to write, which saves it whole. read and write do not lock, so their
 * caller must hold the mutex, across both calls when it changes something. Refused answers a
 * request that breaks a rule or names no set, Failed a file or folder that could not be used.
 */
#include "server/CoursewareSets.h"

#include "server/ItemLookup.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QSaveFile>
#include <QUrl>

namespace {

const QString kCourseware = QStringLiteral("courseware");
const QString kExercises = QStringLiteral("exercises");

// Format characters are invisible too, such as the zero-width space U+200B: with them two names
// could look the same and still differ.
bool hasControlCharacter(const QString& text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) {
            return true;
        }
    }
    return false;
}

// The keys must match those in fromJson, or sets already saved come back with empty fields.
QJsonObject toJson(const CoursewareSets::Set& set)
{
    return {{QStringLiteral("name"), set.name},
            {QStringLiteral("kind"), set.kind},
            {QStringLiteral("title"), set.title},
            {QStringLiteral("items"), QJsonArray::fromStringList(set.items)},
            {QStringLiteral("changed"), set.changed}};
}

// A field that is missing or of another type becomes an empty string or list, not an error.
CoursewareSets::Set fromJson(const QJsonObject& o)
{
    CoursewareSets::Set set;
    set.name = o.value(QStringLiteral("name")).toString();
    set.kind = o.value(QStringLiteral("kind")).toString();
    set.title = o.value(QStringLiteral("title")).toString();
    for (const QJsonValue& item : o.value(QStringLiteral("items")).toArray()) {
        set.items << item.toString();
    }
    set.changed = o.value(QStringLiteral("changed")).toString();
    return set;
}

CoursewareSets::Outcome refused(const QString& why)
{
    return {CoursewareSets::Outcome::Refused, why};
}

CoursewareSets::Outcome failed(const QString& why)
{
    return {CoursewareSets::Outcome::Failed, why};
}

} // namespace

CoursewareSets::CoursewareSets(const QString& folder) : m_folder(folder) {}

// The last argument adds "-._~" to what is encoded, as toPercentEncoding leaves these four alone
// by default: "A.b" becomes "a%2Eb.json".
QString CoursewareSets::fileOf(const QString& user) const
{
    // Any user name becomes a plain file name: letters and digits as they are, the rest
    // percent-encoded ("/" and "." included, so the name never climbs out of the folder). The
    // users' table ignores letter case in names, and so do the files. A name too long for a
    // file name goes by its hash.
    QByteArray name = QUrl::toPercentEncoding(user.toLower(), QByteArray(), "-._~");
    // The limit applies to the encoded length. A Chinese character usually takes nine places
    // (three UTF-8 bytes, each as %XX), so 22 of them make 198 and stay, while 23 make 207 and are
    // replaced by the 64 digits of the hash.
    if (name.size() > 200) {
        name =
            QCryptographicHash::hash(user.toLower().toUtf8(), QCryptographicHash::Sha256).toHex();
    }
    return QDir(m_folder).filePath(QString::fromLatin1(name) + QStringLiteral(".json"));
}

// An empty result means the set may be saved, and put relies on that, so each rule has to return a
// text that is not empty. It looks at the set alone and needs no lock.
QString CoursewareSets::refusalOf(const Set& set)
{
    // Trimmed for this test only: the name is saved with its outer spaces, and "a" and "a " are
    // two different sets.
    if (set.name.trimmed().isEmpty()) {
        return QStringLiteral("课件集的名称不能为空");
    }
    if (set.name.size() > kLongestName || hasControlCharacter(set.name)) {
        return QStringLiteral("课件集的名称过长或含有控制字符(最多 %1 个字)").arg(kLongestName);
    }
    // The name is a part of the set's address (/api/sets/<name>).
    if (set.name.contains(u'/') || set.name.contains(u'\\')) {
        return QStringLiteral("课件集的名称不能含有“/”或“\\”");
    }
    if (set.kind != kCourseware && set.kind != kExercises) {
        return QStringLiteral("课件集的类型只能是课件(courseware)或习题(exercises)");
    }
    // Unlike the name, the title may be empty.
    if (set.title.size() > kLongestTitle || hasControlCharacter(set.title)) {
        return QStringLiteral("课件集的标题过长或含有控制字符(最多 %1 个字)").arg(kLongestTitle);
    }
    // An empty list passes, and an id that occurs twice counts twice.
    if (set.items.size() > kMostItems) {
        return QStringLiteral("一个课件集最多含 %1 个积件").arg(kMostItems);
    }
    for (const QString& id : set.items) {
        if (!IsItemId(id)) {
            // Cut to 60 characters, as a refused id can be of any length.
            return QStringLiteral("课件集含有无效的积件标识:%1").arg(id.left(60));
        }
    }
    return {};
}

std::optional<QVector<CoursewareSets::Set>> CoursewareSets::list(const QString& user,
                                                                 QString* error) const
{
    QMutexLocker lock(&m_mutex);
    return read(user, error);
}

std::optional<QVector<CoursewareSets::Set>> CoursewareSets::read(const QString& user,
                                                                 QString* error) const
{
    QFile file(fileOf(user));
    // A user without a file has simply saved nothing yet. That is an empty list, while nullopt is
    // kept for a file that is there but cannot be read, so callers can tell the two apart.
    if (!file.exists()) {
        return QVector<Set>();
    }
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) {
            *error = QStringLiteral("无法读取课件集文件 %1:%2")
                         .arg(QDir::toNativeSeparators(file.fileName()), file.errorString());
        }
        return std::nullopt;
    }
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parse);
    if (parse.error != QJsonParseError::NoError || !doc.isObject()) {
        if (error) {
            *error = QStringLiteral("课件集文件 %1 已损坏,无法读取")
                         .arg(QDir::toNativeSeparators(file.fileName()));
        }
        return std::nullopt;
    }
    QVector<Set> sets;
    for (const QJsonValue& value : doc.object().value(QStringLiteral("sets")).toArray()) {
        sets << fromJson(value.toObject());
    }
    return sets;
}

CoursewareSets::Outcome CoursewareSets::write(const QString& user, const QVector<Set>& sets)
{
    if (!QDir().mkpath(m_folder)) {
        return failed(
            QStringLiteral("无法建立课件集文件夹 %1").arg(QDir::toNativeSeparators(m_folder)));
    }
    QJsonArray array;
    for (const Set& set : sets) {
        array.append(toJson(set));
    }
    // QSaveFile writes to a temporary file and replaces the real one only in commit. If anything
    // fails before that, the sets saved earlier stay as they were.
    QSaveFile file(fileOf(user));
    if (!file.open(QIODevice::WriteOnly)) {
        return failed(QStringLiteral("无法写入课件集文件 %1:%2")
                          .arg(QDir::toNativeSeparators(file.fileName()), file.errorString()));
    }
    const QByteArray bytes =
        QJsonDocument(QJsonObject{{QStringLiteral("sets"), array}}).toJson(QJsonDocument::Compact);
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        return failed(QStringLiteral("无法写入课件集文件 %1:%2")
                          .arg(QDir::toNativeSeparators(file.fileName()), file.errorString()));
    }
    return {};
}

CoursewareSets::Outcome CoursewareSets::put(const QString& user, const Set& set)
{
    if (const QString why = refusalOf(set); !why.isEmpty()) {
        return refused(why);
    }
    // Held from the read to the end of the write: otherwise two requests for one user could start
    // from the same list, and the later write would drop the change of the earlier one.
    QMutexLocker lock(&m_mutex);
    QString error;
    std::optional<QVector<Set>> sets = read(user, &error);
    // Going on with an empty list here would overwrite a file that merely could not be read.
    if (!sets) {
        return failed(error);
    }
    Set saved = set;
    // The time is set on the copy, whatever the caller had in changed.
    saved.changed = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const auto same =
        std::find_if(sets->begin(), sets->end(), [&](const Set& s) { return s.name == set.name; });
    // Looking for the name comes before the limit, so a user who already has kMostSets sets can
    // still save over one of them. A replaced set keeps its place in the list, a new one goes to
    // the end.
    if (same != sets->end()) {
        *same = saved;
    } else if (sets->size() >= kMostSets) {
        return refused(
            QStringLiteral("每个用户最多保存 %1 个课件集,请先删除不用的课件集").arg(kMostSets));
    } else {
        sets->append(saved);
    }
    return write(user, *sets);
}

CoursewareSets::Outcome CoursewareSets::remove(const QString& user, const QString& name)
{
    QMutexLocker lock(&m_mutex);
    QString error;
    std::optional<QVector<Set>> sets = read(user, &error);
    if (!sets) {
        return failed(error);
    }
    const auto before = sets->size();
    // The name must match exactly, letter case included, although the user's name ignores case in
    // fileOf.
    sets->removeIf([&](const Set& s) { return s.name == name; });
    // An unchanged count means no set had that name, and the file is not written again.
    if (sets->size() == before) {
        return refused(QStringLiteral("没有名为“%1”的课件集").arg(name.left(kLongestName)));
    }
    return write(user, *sets);
}
