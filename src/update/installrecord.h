#pragma once

#include <QString>

#include <optional>

// What the replacement script last did, kept beside the program so a start
// never installs the same announced version twice in a row. Line 1 is the
// version, line 2 "installed" or "failed" (written by the script), line 3
// "reported" once the program has told the user (written by the program),
// line 4 "folder" when the program refused to start the script from its
// folder (written by the program; older versions read three lines only).
// Later lines, in any order: "attempts N", the number of installs of this
// version tried so far (written by the script), and "since T", when the last
// one ended, in seconds since 1970 (written by the program when it rewrites
// the record; a record the script wrote counts from its modification time).
struct InstallRecord {
    QString version;
    bool installed = false;
    bool reported = false;
    bool folderRefused = false;
    int attempts = 1;
    qint64 since = 0;
};

// Empty when there is no record or it cannot be read.
std::optional<InstallRecord> ReadInstallRecord(const QString& path);

// Writes the record whole or not at all; false when that fails.
bool WriteInstallRecord(const QString& path, const InstallRecord& record);
