#include "common/ownversion.h"

#include "common/buildversion.h"

// No version resources here: the build's version is compiled in.
std::optional<std::string> OwnFileVersion() {
    return BuildVersionText();
}
