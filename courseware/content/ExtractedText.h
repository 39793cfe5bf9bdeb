#pragma once

// What a reader took out of one file: its text, or why it could not.

#include <QString>

struct ExtractedText
{
    bool read = false;
    QString text;
    QString problem; // why it could not be read, for the user
};
