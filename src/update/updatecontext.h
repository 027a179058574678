#pragma once

#include <QString>

#include <chrono>
#include <functional>

struct ReplacementScript;

// Time and size bounds of one update download; tests shorten them.
struct DownloadLimits {
    std::chrono::milliseconds connectTimeout{5000};
    std::chrono::seconds stallTimeout{10};        // a transfer that moves no byte this long fails
    qint64 unannouncedMaxBytes = qint64(1) << 30; // body bound when HEAD announced no length
};

// Everything the update reads from outside, gathered once at start so the
// update routines use no globals and tests can point them anywhere.
struct UpdateContext {
    QString applicationDirectory; // ends with "/"
    QString siteUrl;              // ends with "/"; empty: no update check at all
    QString publicKey;            // trusted minisign key; empty: nothing is installed
    DownloadLimits limits;
    QString ownVersion;     // the running program's version text
    QString executablePath; // the running program, replaced by the script
    qint64 pid = 0;         // the running program's process, awaited by the script
    std::chrono::milliseconds scriptWaitLimit{60000};
    // Starts the written script; empty means StartReplacementScript.
    std::function<bool(const ReplacementScript&)> startScript;

    // Application directory followed by "Temp", without a final separator.
    QString downloadDirectory() const;
};
