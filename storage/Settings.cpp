#include "storage/Settings.h"

#include "core/Paths.h"
#include "core/PrivateFiles.h"
#include "core/Seams.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>
#include <QStringDecoder>
#include <optional>

namespace {

QString fileName()
{
    return QStringLiteral("UserDefault.ini");
}

QString sectionName()
{
    return QStringLiteral("UserDefault");
}

// A new file takes the line breaks people expect to see on this system; an existing file
// keeps the ones it has, so that it still opens cleanly in whatever editor made it.
QString nativeLineBreak()
{
#ifdef Q_OS_WIN
    return QStringLiteral("\r\n");
#else
    return QStringLiteral("\n");
#endif
}

struct Line
{
    QString text;   // without its line break
    QString eol;    // "\r\n" or "\n"; empty only for a last line that has none
    QByteArray raw; // the line's bytes as read, written back while the line is untouched
    bool untouched = false;
};

// Every line with its own line break, so that a rewrite gives back each untouched line
// byte for byte, even in a file with mixed line breaks.
QList<Line> splitLines(const QString& text)
{
    QList<Line> lines;
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype nl = text.indexOf(u'\n', start);
        if (nl < 0) {
            lines.append({text.mid(start), QString(), {}, false});
            break;
        }
        const bool crlf = nl > start && text.at(nl - 1) == u'\r';
        lines.append({text.mid(start, nl - start - (crlf ? 1 : 0)),
                      crlf ? QStringLiteral("\r\n") : QStringLiteral("\n"),
                      {},
                      false});
        start = nl + 1;
    }
    return lines;
}

// The lines of a file without a byte-order mark, each read on its own: UTF-8 where its bytes
// are valid UTF-8, GB18030 otherwise, so that one line from the old program (a comment in
// the Chinese code page) does not turn the others into nonsense; each keeps its bytes.
QList<Line> splitRawLines(const QByteArray& bytes)
{
    QList<Line> lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype nl = bytes.indexOf('\n', start);
        const bool last = nl < 0;
        if (last) {
            nl = bytes.size();
        }
        const bool crlf = !last && nl > start && bytes.at(nl - 1) == '\r';
        Line line;
        line.raw = bytes.mid(start, nl - start - (crlf ? 1 : 0));
        line.text = DecodeNativeName(line.raw);
        line.eol = last ? QString() : crlf ? QStringLiteral("\r\n") : QStringLiteral("\n");
        line.untouched = true;
        lines.append(line);
        start = nl + 1;
    }
    return lines;
}

// The file is UTF-8 now, but copies written by the old program are in the Chinese system
// code page. Text that is not valid UTF-8 cannot have come from us, so it is taken as
// GB18030, which covers GBK and GB2312. A byte-order mark (Notepad likes to add one)
// names its own encoding.
QString decode(const QByteArray& bytes)
{
    if (const auto marked = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*marked); // drops the mark itself
        return decoder(bytes);
    }
    // Stateless, so that a multi-byte sequence cut off at the end of the file counts as an
    // error instead of being held back for more input that never comes.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8(bytes);
    if (!utf8.hasError()) {
        return text;
    }
    QStringDecoder legacy("GB18030");
    if (!legacy.isValid()) {
        return text;
    }
    return legacy(bytes);
}

// The lines of the file; no lines when it is missing, nothing when it is there but cannot
// be read, which a writer must not mistake for a missing file and overwrite.
std::optional<QList<Line>> loadLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (QFileInfo::exists(path)) {
            return std::nullopt;
        }
        return QList<Line>();
    }
    const QByteArray bytes = file.readAll();
    if (QStringConverter::encodingForData(bytes)) {
        return splitLines(decode(bytes));
    }
    return splitRawLines(bytes);
}

bool isComment(QStringView trimmed)
{
    return trimmed.startsWith(u';') || trimmed.startsWith(u'#');
}

bool isSectionHeader(QStringView trimmed)
{
    return trimmed.startsWith(u'[');
}

QStringView headerName(QStringView trimmed)
{
    QStringView name = trimmed.mid(1);
    const qsizetype close = name.indexOf(u']');
    if (close >= 0) {
        name = name.left(close);
    }
    return name.trimmed();
}

bool sameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The key name of a key line, trimmed; empty for a line that holds no key.
QStringView keyOf(QStringView trimmed)
{
    const qsizetype eq = trimmed.indexOf(u'=');
    return eq < 0 ? QStringView() : trimmed.left(eq).trimmed();
}

// As the Windows profile functions read it: trimmed, and without one pair of enclosing
// double quotes, which is how a value with blanks at its ends is written by hand.
QString valueOf(QStringView line)
{
    QStringView value = line.mid(line.indexOf(u'=') + 1).trimmed();
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"')) {
        value = value.mid(1, value.size() - 2);
    }
    return value.toString();
}

struct Location
{
    qsizetype keyLine = -1;    // the first line holding the key inside the section
    qsizetype sectionEnd = -1; // the last non-blank line of the first such section
};

// A section may appear more than once in a file edited by hand; its keys are looked up in
// all of them, in file order, and new keys go to the first.
Location locate(const QList<Line>& lines, QStringView key)
{
    Location at;
    bool inSection = false;
    bool inFirstSection = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringView text = QStringView(lines.at(i).text).trimmed();
        if (isSectionHeader(text)) {
            inSection = sameName(headerName(text), sectionName());
            inFirstSection = inSection && at.sectionEnd < 0;
            if (inFirstSection) {
                at.sectionEnd = i;
            }
            continue;
        }
        if (!inSection || text.isEmpty()) {
            continue;
        }
        if (inFirstSection) {
            at.sectionEnd = i;
        }
        if (at.keyLine < 0 && !isComment(text) && sameName(keyOf(text), key)) {
            at.keyLine = i;
        }
    }
    return at;
}

// A name that, once written, would not be found again as the same key.
bool isUsableKey(QStringView name)
{
    if (name.isEmpty() || isSectionHeader(name) || isComment(name)) {
        return false;
    }
    return !name.contains(u'=') && !name.contains(u'\r') && !name.contains(u'\n');
}

QString lineBreakOf(const QList<Line>& lines)
{
    bool anyBreak = false;
    for (const Line& line : lines) {
        if (line.eol.size() == 2) {
            return line.eol;
        }
        anyBreak = anyBreak || !line.eol.isEmpty();
    }
    return anyBreak ? QStringLiteral("\n") : nativeLineBreak();
}

void insertLine(QList<Line>& lines, qsizetype at, const QString& text, const QString& eol)
{
    // Only the last line of a file can lack a line break; it needs one before a line follows.
    if (at > 0 && lines[at - 1].eol.isEmpty()) {
        lines[at - 1].eol = eol;
    }
    lines.insert(at, {text, eol, {}, false});
}

QString perUserFile();

bool saveLines(const QString& path, const QList<Line>& lines)
{
    QByteArray bytes;
    for (const Line& line : lines) {
        bytes += line.untouched ? line.raw : line.text.toUtf8();
        bytes += line.eol.toLatin1();
    }

    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    // QSaveFile writes a temporary file beside the real one and renames it over it only
    // when everything was written, so a crash or a full disk leaves the old settings.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    // The per-user file says which library this user opens and who logged in last: it is
    // this user's alone, from its first byte on (the mode goes with the file when it is
    // renamed into place). The file beside the program is shared by all who run it there.
    if (path == perUserFile()) {
        MakePrivateFolder(QFileInfo(path).absolutePath());
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QString besideTheProgram()
{
    return ProgramFolder() + fileName();
}

QString perUserFile()
{
    return WithTrailingSeparator(Platform::instance().userConfigFolder()) + fileName();
}

// Where a write goes; it starts from the file that SettingsFilePath() reads.
QString writtenFile()
{
    return SettingsFolder() + fileName();
}

} // namespace

QString SettingsFilePath()
{
    if (!RunsInstalled()) {
        return besideTheProgram();
    }
    // A file beside an installed program (left by an older copy, or put there by whoever set
    // it up) still holds the library's place and the last user until the per-user file
    // takes over with the first write.
    const QString perUser = writtenFile();
    if (!QFileInfo::exists(perUser) && QFileInfo::exists(besideTheProgram())) {
        return besideTheProgram();
    }
    return perUser;
}

QString ReadSetting(const QString& key)
{
    return ReadSetting(key, QString());
}

// The old program read values into a fixed buffer and cut them after 78 bytes, which broke
// long database paths in Chinese folders; values are read whole here.
QString ReadSetting(const QString& key, const QString& defaultValue)
{
    const QString name = key.trimmed();
    if (name.isEmpty()) {
        return defaultValue;
    }
    const std::optional<QList<Line>> lines = loadLines(SettingsFilePath());
    if (!lines) {
        return defaultValue;
    }
    const Location at = locate(*lines, name);
    if (at.keyLine < 0) {
        return defaultValue;
    }
    return valueOf(lines->at(at.keyLine).text);
}

bool WriteSetting(const QString& key, const QString& value)
{
    const QString name = key.trimmed();
    if (!isUsableKey(name)) {
        return false;
    }
    // The first write to a per-user file copies the whole file beside the program, so that
    // the settings not written now are kept too.
    std::optional<QList<Line>> loaded = loadLines(SettingsFilePath());
    if (!loaded) {
        return false; // writing now would replace settings we could not read
    }
    QList<Line>& lines = *loaded;

    // A line break inside the value would end the key line early and make the rest of the
    // value a line of its own.
    QString clean = value;
    clean.replace(u'\r', u' ').replace(u'\n', u' ');

    const QString eol = lineBreakOf(lines);
    const Location at = locate(lines, name);
    if (at.keyLine >= 0) {
        // Keep the key as it was spelled and any blanks after the "=", so that a hand-edited
        // file still looks the way its editor left it.
        lines[at.keyLine].untouched = false;
        QString& text = lines[at.keyLine].text;
        qsizetype start = text.indexOf(u'=') + 1;
        while (start < text.size() && (text.at(start) == u' ' || text.at(start) == u'\t')) {
            ++start;
        }
        text = text.left(start) + clean;
    } else if (at.sectionEnd >= 0) {
        insertLine(lines, at.sectionEnd + 1, name + u'=' + clean, eol);
    } else {
        insertLine(lines, lines.size(), u'[' + sectionName() + u']', eol);
        insertLine(lines, lines.size(), name + u'=' + clean, eol);
    }
    return saveLines(writtenFile(), lines);
}

const char* PatternKeyOfKind(int kind)
{
    for (const PatternDefault& d : kFirstUsePatterns) {
        if (d.kind == kind) {
            return d.key;
        }
    }
    return nullptr;
}

QStringList FilePatternsOf(const QString& filter)
{
    QStringList patterns;
    for (const QString& part : filter.split(u';')) {
        const QString p = part.trimmed();
        if (p.isEmpty()) {
            continue;
        }
        patterns << (p == QStringLiteral("*.*") ? QStringLiteral("*") : p);
    }
    if (patterns.isEmpty()) {
        patterns << QStringLiteral("*");
    }
    return patterns;
}

Result<> IsPatternList(const QString& text)
{
    if (text.trimmed().isEmpty()) {
        return Fail(QStringLiteral("不能为空"));
    }
    for (const QString& part : text.split(u';')) {
        const QString pattern = part.trimmed();
        if (pattern.isEmpty()) {
            return Fail(QStringLiteral("两个分号之间不能为空"));
        }
        if (pattern.contains(u'/') || pattern.contains(u'\\')) {
            return Fail(
                QStringLiteral("“%1”含有文件夹,只能写文件名的模式,例如 *.png").arg(pattern));
        }
    }
    return Ok();
}
