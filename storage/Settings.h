#pragma once

// The settings file UserDefault.ini: one section "UserDefault" of key=value lines.
// Section and key names match ignoring letter case and surrounding blanks; everything
// else in the file (other keys, other sections, comments) is kept as it is.

#include "core/Result.h"

#include <QString>
#include <QStringList>

// Every key of the settings file.
namespace SettingKey {
inline constexpr const char* DataBaseFilePath = "DataBaseFilePath"; // a database named by the user
inline constexpr const char* AttachmentFolder = "AttachmentFolder"; // a server library's folder
inline constexpr const char* UserName = "UserName";                 // the last user to log in
// Whether the windows with a result list show the preview pane: "1" or "0".
inline constexpr const char* ShowPreview = "ShowPreview";
// The file patterns of each kind of material, ";"-separated, offered by the import window.
inline constexpr const char* TextPatterns = "txtText";
inline constexpr const char* ImagePatterns = "txtImage";
inline constexpr const char* MediaPatterns = "txtMedia";
inline constexpr const char* SoundPatterns = "txtSound";
inline constexpr const char* OfficePatterns = "txtOffice";
} // namespace SettingKey

// The file patterns of each kind of material: the kind code whose import lists them, the
// name of the kind as the windows show it, and what a new settings file gets. The first use
// writes them in this order. Beside the first program's own patterns stand the formats that
// teachers' files come in today.
struct PatternDefault
{
    const char* key;
    int kind;
    const char* caption; // UTF-8
    const char* patterns;
};
inline constexpr PatternDefault kFirstUsePatterns[] = {
    {SettingKey::ImagePatterns, 3, "图片", "*.bmp;*.ico;*.gif;*.jpg;*.png;*.jpeg;*.webp;*.svg"},
    {SettingKey::MediaPatterns, 4, "动画,视频",
     "*.exe;*.swf;*.dat;*.avi;*.mpeg;*.rm;*.rmvb;*.3gp;*.mp4;*.webm;*.mkv;*.mov;*.m4v"},
    {SettingKey::OfficePatterns, 6, "Office软件",
     "*.doc;*.xls;*.ppt;*.mdb;*.docx;*.xlsx;*.pptx;*.pdf"},
    {SettingKey::SoundPatterns, 5, "音频", "*.Mdi;*.mp3;*.mav;*.wav;*.flac;*.m4a;*.aac;*.ogg"},
    {SettingKey::TextPatterns, 2, "文本", "*.txt;*.log;*.htm;*.html;*.mht"},
};

// The setting that holds the patterns of a kind code; nullptr for a kind that takes any file.
const char* PatternKeyOfKind(int kind);

// The patterns of a filter text, "*.png;*.jpg", as wildcards for QRegularExpression. "*.*"
// means any file, also one without an extension, as it does on Windows; so does an empty text.
QStringList FilePatternsOf(const QString& filter);

// Whether text can be a list of file patterns: ";"-separated, none empty, none naming a
// folder; or what is wrong with it.
Result<> IsPatternList(const QString& text);

// The full path of the settings file that is read: beside the program. When the program's
// folder cannot be written to (an installed program), the file in the per-user config folder,
// or, until that exists, the one beside the program; writes then go to the per-user file, the
// first of them copying the one beside the program.
QString SettingsFilePath();

// The value stored under key, or empty text when the key or the file is absent.
QString ReadSetting(const QString& key);
// The value stored under key, or defaultValue when the key or the file is absent.
QString ReadSetting(const QString& key, const QString& defaultValue);
// Stores value under key, making the file and the section when missing. The file is
// replaced atomically, so a crash never leaves it half-written; a failed write leaves the
// earlier contents. Returns whether the write took effect.
bool WriteSetting(const QString& key, const QString& value);
