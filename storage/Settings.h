#pragma once

// The settings file UserDefault.ini: one section "UserDefault" of key=value lines.
// Section and key names match ignoring letter case and surrounding blanks; everything
// else in the file (other keys, other sections, comments) is kept as it is.

#include <QString>

// The settings file's full path: beside the program, or in the per-user config folder
// when the program's folder cannot be written to (an installed program).
QString SettingsFilePath();

// The value stored under key, or empty text when the key or the file is absent.
QString ReadSetting(const QString& key);
// The value stored under key, or defaultValue when the key or the file is absent.
QString ReadSetting(const QString& key, const QString& defaultValue);
// Stores value under key, making the file and the section when missing. The file is
// replaced atomically, so a crash never leaves it half-written; a failed write leaves the
// earlier contents. Returns whether the write took effect.
bool WriteSetting(const QString& key, const QString& value);
