/*
 * Turns a command's CommandSpec into parsed arguments, a help page or an exit code. One static
 * table holds the name, help text and default of each option, and both the registering of options
 * and the later lookups go through it, so the two cannot disagree on a name. ParseCommand has to
 * run first: it registers the options and fills the parser that OptionValue, OptionSet and
 * LibraryFolderOption then read. Relative paths are resolved here against the working folder,
 * while server addresses pass through unchanged.
 */
#include "tools/db/CommandLine.h"

#include "storage/DatabaseAddress.h"
#include "storage/Migration.h"
#include "tools/db/Commands.h"

#include <QFileInfo>

namespace {

// Plain pointers to literals keep the table constant data. Names and defaults are read as Latin-1
// and must stay ASCII; descriptions are read as UTF-8.
struct OptionText
{
    CommandOption option;
    const char* name;
    const char* valueName; // nullptr: a switch
    const char* description;
    // With nullptr, the value of an option that was not given is an empty string.
    const char* defaultValue;
};

// Each CommandOption needs a row here. Two rows share the name “attachments”, so one command may
// list only one of them: the parser refuses a second option of the same name.
const OptionText kOptions[] = {
    {CommandOption::Attachments, "attachments", "DIR",
     "积件文件夹(服务器数据库必须给出;文件数据库默认是它旁边的 Attachment)。", nullptr},
    {CommandOption::OldAttachments, "attachments", "FOLDER",
     "旧的积件文件夹(默认:OLD.mdb 旁边的 Attachment)。", nullptr},
    {CommandOption::FromAttachments, "from-attachments", "DIR",
     "源积件文件夹(默认:源数据库文件旁边的 Attachment;源是服务器数据库时必须给出)。", nullptr},
    {CommandOption::ToAttachments, "to-attachments", "DIR",
     "新积件库的积件文件夹(默认:目标数据库文件旁边的 Attachment;目标是服务器数据库时必须给出)。",
     nullptr},
    {CommandOption::PasswordStdin, "password-stdin", nullptr,
     "从标准输入读取密码(每个密码一行),不在终端上询问。", nullptr},
    {CommandOption::Admin, "admin", "NAME", "超级管理员的用户名(默认 admin)。", "admin"},
    {CommandOption::ProgramRole, "program-role", "ROLE",
     "服务器上:再建一个只能读写记录的数据库角色,供各台计算机上的程序使用(它的密码在超级管理员"
     "的密码之后询问;用 --password-stdin 时是第二行)。",
     nullptr},
    {CommandOption::Database, "database", "PATH", "积件库的数据库文件或服务器地址。", nullptr},
    {CommandOption::User, "user", "NAME", "记录为导入者的用户名(必须是库里的用户)。", nullptr},
    {CommandOption::Kind, "kind", "K",
     "种类代码:1 文件夹 2 文本 3 图片 4 动画,视频 5 音频 6 Office软件。", nullptr},
    {CommandOption::Title, "title", "T", "记录的标题(默认按种类,例如“导入图片”)。", nullptr},
    {CommandOption::Duplicates, "duplicates", "POLICY",
     "同一用户从同一文件夹导入过同名文件时:skip 跳过(默认),overwrite 覆盖,rename 另取名"
     "“名 (2)”。",
     "skip"},
    {CommandOption::Repair, "repair", nullptr,
     "把没有记录的存储文件移入积件文件夹里的 lost+found,删除中断的复制留下的临时文件;缺少存储"
     "文件的记录只列出,由人决定。",
     nullptr},
    {CommandOption::IncludeRecent, "include-recent", nullptr,
     "与 --repair 一起用:确认此刻没有导入、迁移或恢复在进行,刚写入的文件也处理(否则 10 分钟内"
     "写入的文件不动,除非写入它的进程在本机已经结束)。",
     nullptr},
};

const OptionText& textOf(CommandOption option)
{
    for (const OptionText& t : kOptions) {
        if (t.option == option) {
            return t;
        }
    }
    // Reached only if an enumerator has no row, which is undefined behaviour, so a new option
    // needs its row at the same time.
    Q_UNREACHABLE();
}

void printHelp(const CommandSpec& spec, const QList<QCommandLineOption>& options)
{
    // Options and arguments in two columns, the second starting where the longest first ends.
    QList<QPair<QString, QString>> rows{
        {QStringLiteral("-h, --help"), QStringLiteral("显示这个说明。")}};
    // The help option is not in this list, which is why rows starts with a line for it.
    for (const QCommandLineOption& o : options) {
        QString left = QStringLiteral("--") + o.names().first();
        if (!o.valueName().isEmpty()) {
            left += QStringLiteral(" <%1>").arg(o.valueName());
        }
        rows.append({left, o.description()});
    }
    // The width is measured over options and arguments together, so both sections line up. If
    // “--attachments <DIR>” is the longest at 19 characters, each description starts after 2 + 19
    // + 2 = 23.
    int width = 0;
    for (const auto& row : std::as_const(rows)) {
        width = std::max(width, int(row.first.size()));
    }
    for (const auto& argument : spec.arguments) {
        width = std::max(width, int(argument.first.size()));
    }
    const auto line = [width](const QPair<QString, QString>& row) {
        return QStringLiteral("  ") + row.first.leftJustified(width + 2) + row.second;
    };
    QTextStream& out = Out();
    out << UsageLine(spec) << "\n" << spec.description << "\n";
    if (!spec.arguments.isEmpty()) {
        out << "\n参数:\n";
        for (const auto& argument : spec.arguments) {
            out << line(argument) << "\n";
        }
    }
    out << "\n选项:\n";
    for (const auto& row : std::as_const(rows)) {
        out << line(row) << "\n";
    }
    out.flush();
}

} // namespace

QCommandLineOption MakeOption(CommandOption option)
{
    const OptionText& t = textOf(option);
    const QString name = QString::fromLatin1(t.name);
    const QString description = QString::fromUtf8(t.description);
    // Without a value name, Qt makes a switch that takes no value, so the word after it stays a
    // positional argument.
    if (!t.valueName) {
        return QCommandLineOption(name, description);
    }
    return QCommandLineOption(name, description, QString::fromLatin1(t.valueName),
                              t.defaultValue ? QString::fromLatin1(t.defaultValue) : QString());
}

QString UsageLine(const CommandSpec& spec)
{
    return QStringLiteral("用法:kelvastra-db ") + spec.name + u' ' + spec.usage;
}

std::optional<int> ParseCommand(QCommandLineParser& parser, const CommandSpec& spec,
                                const QStringList& arguments, QStringList& positional)
{
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("显示这个说明。"));
    QList<QCommandLineOption> options;
    for (CommandOption o : spec.options) {
        options << MakeOption(o);
    }
    parser.addOption(help);
    parser.addOptions(options);
    // parse only reports an error, where process would end the program itself; this way the exit
    // code goes back through the caller. An unknown option next to --help is still an error and
    // gives 2.
    if (!parser.parse(arguments)) {
        // Qt's own words, in Chinese through the program's translation.
        Err() << "kelvastra-db " << spec.name << ":" << parser.errorText() << "\n"
              << UsageLine(spec) << "\n(kelvastra-db " << spec.name << " --help 说明各个选项)"
              << Qt::endl;
        return 2;
    }
    // Help is answered before the arguments are counted, so “backup --help” without any paths
    // returns 0, not 2.
    if (parser.isSet(help)) {
        printHelp(spec, options);
        return 0;
    }
    positional = parser.positionalArguments();
    // A count of 2 accepts exactly two arguments; a negative count accepts any number except none.
    if (spec.count >= 0 ? positional.size() != spec.count : positional.isEmpty()) {
        Err() << UsageLine(spec) << Qt::endl;
        return 2;
    }
    if (spec.absolutePaths) {
        for (QString& path : positional) {
            path = AbsoluteLibraryPath(path);
        }
    }
    return std::nullopt;
}

QPair<QString, QString> LibraryArgument()
{
    return {QStringLiteral("LIBRARY"), QStringLiteral("积件库的数据库文件或服务器地址")};
}

// An option that was not given yields its default from the table: “skip” for Duplicates, for
// example.
QString OptionValue(const QCommandLineParser& parser, CommandOption option)
{
    return parser.value(QString::fromLatin1(textOf(option).name));
}

// True only when the option stood on the command line; a default does not count.
bool OptionSet(const QCommandLineParser& parser, CommandOption option)
{
    return parser.isSet(QString::fromLatin1(textOf(option).name));
}

QString AbsoluteLibraryPath(const QString& path)
{
    // An empty path stays empty, so callers can still test for it. A server address has to be
    // caught here, or the working folder would be put in front of it.
    if (path.isEmpty() || IsServerAddress(path)) {
        return path;
    }
    return QFileInfo(path).absoluteFilePath();
}

QString LibraryFolderOption(const QCommandLineParser& parser, CommandOption option,
                            const QString& database)
{
    // The choice depends on whether the option was given, not on its value: an empty --attachments
    // gives an empty folder, not the default one.
    return OptionSet(parser, option) ? AbsoluteLibraryPath(OptionValue(parser, option))
                                     : DefaultLibraryFolder(database);
}
