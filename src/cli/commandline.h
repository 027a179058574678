#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QTextStream;

// What the command line asks of the program. It is read before the
// application object exists, so an option that only prints needs no display.
// Arguments the program does not know (the toolkit's own, such as -platform)
// are left alone and the program starts as usual.
struct CommandLine {
    bool help = false;    // -h, --help: print the usage and end
    bool version = false; // --version: print the version text and end
    // zelmora watch …: a verb of the watch list, run without a window; the
    // arguments after "watch". Options after it are the verb's own.
    std::optional<QStringList> watch;
};

// arguments as the process got them, the program's own path first.
CommandLine ParseCommandLine(const QStringList& arguments);

// Carries out an option that ends the program before any window, writing to
// out; help goes before version when both are asked. Returns the exit code
// then; nullopt when the program starts normally or runs a watch verb.
std::optional<int> RunCommandLine(const CommandLine& commandLine, QTextStream& out);

// The line --version adds below the version in a build without a compiled-in
// public key, whose self-update needs a key from the settings.
QString NoCompiledKeyNote();

// The usage text --help prints: the synopsis, one line per option and one
// per watch list verb.
QString HelpText();

// The process's arguments in the locale's 8-bit encoding, as Qt reads them.
QStringList ArgumentsOf(int argc, char* argv[]);
