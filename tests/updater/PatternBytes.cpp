/*
 * Builds a deterministic byte pattern of any length, varied by a seed.
 */
#include "LoopbackServer.h"

QByteArray PatternBytes(qsizetype size, int seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + seed * 7 + i / 251) & 0xff);
    return bytes;
}
