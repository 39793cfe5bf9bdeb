#pragma once

// Which of the two viewers of the presentation player shows a file, and the kind filter whose
// options pick the files it lists. The web view takes office documents, pictures, PowerPoint
// files and Flash movies; the object container everything else.

#include "storage/Settings.h"

#include <QString>

// The part of text from the last occurrence of separator to its end, separator included:
// "力学.习题.PPT" and "." give ".PPT", letters as they are. Empty text gives empty text, and so
// does a text without the separator (a file name without a dot has no extension), and an
// empty separator.
QString GetExtension(const QString& text, const QString& separator);

// The options of the kind filter, numbered like the option buttons Opt(1) to Opt(6).
namespace KindOption {
inline constexpr int Folder = 1;
inline constexpr int Text = 2;
inline constexpr int Image = 3;
inline constexpr int Media = 4;
inline constexpr int Sound = 5;
inline constexpr int Office = 6;
} // namespace KindOption

struct KindOptionInfo
{
    int option;
    const char* caption;    // UTF-8
    const char* settingKey; // the setting that holds its file patterns; nullptr: every file
};
inline constexpr KindOptionInfo kKindOptions[] = {
    {KindOption::Folder, "文件夹", nullptr},
    {KindOption::Text, "文本", SettingKey::TextPatterns},
    {KindOption::Image, "图片", SettingKey::ImagePatterns},
    {KindOption::Media, "动画,视频", SettingKey::MediaPatterns},
    {KindOption::Sound, "音频", SettingKey::SoundPatterns},
    {KindOption::Office, "Office软件", SettingKey::OfficePatterns},
};

// The file patterns of an option, ";"-separated: "*.*" for the folder, otherwise the setting,
// read now (a teacher may have changed the settings file since the window opened).
QString KindOptionPatterns(int option);

enum class ViewerKind
{
    Web,
    Object,
};

// The viewer that presents the file called name while option is chosen. Under "图片" and
// "Office软件" it is always the web view. Otherwise the web view takes a file whose extension,
// in lower case, occurs anywhere in the office or picture patterns (read anew at each call,
// compared with letter case, so ".do" counts as an office extension), and ".ppt" and ".swf"
// files; the object container takes the rest, also every name without a dot.
ViewerKind ChooseViewer(const QString& name, int option);
