#pragma once

// What the server lets go out as a file: programs never reach a student's browser (a
// student's computer in a classroom is no place for a file that runs when clicked), and a
// file saved from the browser keeps the item's real name, Chinese included.

#include <QByteArray>
#include <QString>

// Whether a file name is that of a program or a script that runs when opened: .exe .com
// .bat .cmd .msi .scr .ps1 .vbs .js .jar .sh .pif .wsf .hta .cpl .lnk .reg, letter case
// ignored. The uploads take one only where a kind's patterns name it.
bool IsProgramName(const QString& fileName);

// The Content-Disposition value that saves a download under fileName: an ASCII stand-in for
// old browsers and the real name in UTF-8 (RFC 5987 filename*).
QByteArray AttachmentDisposition(const QString& fileName);
