#pragma once

#include <QString>

// The trusted minisign public key compiled in with -DZELMORA_UPDATE_PUBLIC_KEY=;
// empty in a developer's build, which then updates only with a key from the
// settings.
QString CompiledPublicKey();
