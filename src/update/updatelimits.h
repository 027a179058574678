#pragma once

#include <QString>

#include <chrono>
#include <functional>

// Bounds of the update step. The defaults are the program's; zelmora.ini may
// change them (see UpdateLimitsFromSettings), and tests shorten them.
struct UpdateLimits {
    qint64 versionFileMaxBytes = 64 * 1024;
    qint64 signatureMaxBytes = 4 * 1024;
    qint64 fileMaxBytes = qint64(512) * 1024 * 1024; // the executable and each additional file
    int additionalFilesMax = 32;                     // more names: the whole update is refused
    qint64 minBytesPerSecond = 16 * 1024;            // slower, averaged over speedWindow, fails
    std::chrono::milliseconds speedWindow{10000};
    std::chrono::milliseconds stepTimeout{120000}; // the whole update step
    std::chrono::milliseconds connectTimeout{5000};
};

// The limits under "update/" of the settings, value giving the text of a key
// (empty when missing); a key that is not a positive whole number keeps its
// default.
UpdateLimits UpdateLimitsFromSettings(const std::function<QString(const QString&)>& value);
