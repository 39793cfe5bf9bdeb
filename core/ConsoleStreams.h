#pragma once

// The standard output and error of the command-line programs (kelvastra-db, kelvastra-server)
// as text streams, one of each for the whole program so that what is written in several places
// comes out in the order it was written. Header-only: each program includes it where it writes.

#include <QTextStream>

inline QTextStream& Out()
{
    static QTextStream s(stdout);
    return s;
}

inline QTextStream& Err()
{
    static QTextStream s(stderr);
    return s;
}
