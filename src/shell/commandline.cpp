#include "shell/commandline.h"

#include "common/buildversion.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QTextStream>

namespace {

QCommandLineOption versionOption() {
    return QCommandLineOption(QStringLiteral("version"),
                              QStringLiteral("Print the version and exit."));
}

} // namespace

CommandLine ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    const QCommandLineOption version = versionOption();
    parser.addOption(version);
    // Unknown arguments make parse() report an error, yet the known options
    // are still read: those belong to the toolkit, which takes them later.
    parser.parse(arguments);

    CommandLine commandLine;
    commandLine.version = parser.isSet(version);
    return commandLine;
}

std::optional<int> RunCommandLine(const CommandLine& commandLine, QTextStream& out) {
    if (commandLine.version) {
        // The bare version text: the publishing script compares it as it is.
        out << QString::fromStdString(BuildVersionText()) << '\n';
        out.flush();
        return 0;
    }
    return std::nullopt;
}

QStringList ArgumentsOf(int argc, char* argv[]) {
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}
