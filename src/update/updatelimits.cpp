/*
 * Overlays positive numbers from the settings lookup onto the default limits, one key at a time. A
 * rejected text leaves its field untouched, so one bad key does not affect the others.
 * connectTimeout has no key here.
 */
#include "update/updatelimits.h"

#include <limits>

namespace {

using Lookup = std::function<QString(const QString&)>;

template <typename T> void read(const Lookup& ini, const char* key, T& value) {
    bool ok = false;
    const qlonglong number = ini(QLatin1String(key)).trimmed().toLongLong(&ok);
    // The range test comes before the narrowing cast: 3000000000 for an int field is refused, not
    // wrapped.
    if (ok && number > 0 && number <= std::numeric_limits<T>::max())
        value = T(number);
}

void readSeconds(const Lookup& ini, const char* key, std::chrono::milliseconds& value) {
    // Zero marks a refused text, since read stores only positive numbers; "15" becomes 15000 ms.
    int seconds = 0;
    read(ini, key, seconds);
    if (seconds > 0)
        value = std::chrono::seconds(seconds);
}

} // namespace

UpdateLimits UpdateLimitsFromSettings(const Lookup& ini) {
    UpdateLimits limits;
    read(ini, "update/version_file_max_bytes", limits.versionFileMaxBytes);
    read(ini, "update/signature_max_bytes", limits.signatureMaxBytes);
    read(ini, "update/file_max_bytes", limits.fileMaxBytes);
    read(ini, "update/additional_files_max", limits.additionalFilesMax);
    read(ini, "update/min_bytes_per_second", limits.minBytesPerSecond);
    readSeconds(ini, "update/speed_window_seconds", limits.speedWindow);
    readSeconds(ini, "update/step_timeout_seconds", limits.stepTimeout);
    return limits;
}
