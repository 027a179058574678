/*
 * Returns the version text the build supplies as a macro.
 */
#include "common/buildversion.h"

#ifndef ZELMORA_VERSION_TEXT
#error "ZELMORA_VERSION_TEXT must be defined by the build"
#endif

std::string BuildVersionText() {
    return ZELMORA_VERSION_TEXT;
}
