#pragma once

// The faces the windows were designed with (宋体, 隶书, Tahoma) are Windows fonts. Where they
// are missing every window shows its text in one sans-serif face that holds all the
// program's Chinese characters, instead of whatever each box's fallback happens to pick.

#include <QString>

// The installed sans-serif face for Chinese text, or empty text when there is none.
QString ChineseSansFamily();

// Makes ChineseSansFamily() the application's font and stands it in for each designed face
// that the system lacks. Called once at start, before the first window.
void UseChineseFonts();
