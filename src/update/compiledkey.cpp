/*
 * Turns the key macro, a Latin-1 literal set at build time, into a trimmed QString.
 */
#include "update/compiledkey.h"

#ifndef ZELMORA_COMPILED_PUBLIC_KEY
#define ZELMORA_COMPILED_PUBLIC_KEY ""
#endif

QString CompiledPublicKey() {
    return QString::fromLatin1(ZELMORA_COMPILED_PUBLIC_KEY).trimmed();
}
