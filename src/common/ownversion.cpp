/*
 * Joins the caption and the version with one space; an empty version still adds it.
 */
#include "common/ownversion.h"

std::string CaptionWithVersion(const std::string& caption) {
    const std::optional<std::string> version = OwnFileVersion();
    if (!version)
        return caption;
    return caption + ' ' + *version;
}
