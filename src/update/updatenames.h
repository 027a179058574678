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
