#pragma once

// The 128 bytes from 0x18 of a Jet file's first page are kept under RC4 with a fixed key
// (0x6b39dac7 as four little-endian bytes): this is the key stream, for the test files that
// write such a header. The program's reader has a mask of its own, written apart, so that
// a fault in one is not copied into the files that test the other.

#include <QByteArray>
#include <utility>

inline QByteArray JetHeaderMask()
{
    const unsigned char key[4] = {0xc7, 0xda, 0x39, 0x6b};
    unsigned char s[256];
    for (int i = 0; i < 256; ++i) {
        s[i] = static_cast<unsigned char>(i);
    }
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % 4]) & 0xff;
        std::swap(s[i], s[j]);
    }
    QByteArray mask(128, '\0');
    for (int k = 0, i = 0, j = 0; k < 128; ++k) {
        i = (i + 1) & 0xff;
        j = (j + s[i]) & 0xff;
        std::swap(s[i], s[j]);
        mask[k] = char(s[(s[i] + s[j]) & 0xff]);
    }
    return mask;
}
