#pragma once

// Fixed names of the update site and of the files the update keeps locally.
inline constexpr char VersionFileName[] = "ftversion.txt";
inline constexpr char UpdateTempFileName[] = "zelmora.tmp";
inline constexpr char DownloadDirectoryName[] = "Temp";
#ifdef _WIN32
inline constexpr char ReplacementScriptName[] = "update.cmd";
#else
inline constexpr char ReplacementScriptName[] = "update.sh";
#endif
// Beside the program: the update lock (never deleted) and the last install's outcome.
inline constexpr char UpdateLockFileName[] = "update.lock";
inline constexpr char InstallRecordFileName[] = "lastupdate.txt";
// Beside the program while it ends after starting an update: from then on
// the script's wait for it is bounded.
inline constexpr char QuitMarkerName[] = "update.quitting";
// Inside the download directory: the verified executable of one update is
// moved into a directory of this prefix, a name no download can open.
inline constexpr char VerifiedDirectoryPrefix[] = "verified-";
