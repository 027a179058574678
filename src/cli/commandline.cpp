#include "cli/commandline.h"

#include "common/buildversion.h"
#include "update/compiledkey.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QTextStream>

#include <algorithm>

namespace {

QCommandLineOption helpOption() {
    return QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                              QStringLiteral("Print this help and exit."));
}

QCommandLineOption versionOption() {
    return QCommandLineOption(QStringLiteral("version"),
                              QStringLiteral("Print the version and exit."));
}

// The program's own options, in the order --help lists them.
QList<QCommandLineOption> programOptions() {
    return {helpOption(), versionOption()};
}

// "-h, --help": one dash before a one-letter name, two before a long one.
QString optionNames(const QCommandLineOption& option) {
    QStringList names;
    for (const QString& name : option.names())
        names.append((name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name);
    return names.join(QStringLiteral(", "));
}

// Whether the option is on the command line. Its long names go through the
// parser; a one-letter name counts only as a whole argument, since Qt's own
// single-dash options (-stylesheet, -platformtheme) would otherwise read as
// bundles of one-letter options.
bool isAsked(const QCommandLineParser& parser, const QStringList& arguments,
             const QCommandLineOption& option) {
    const qsizetype end = arguments.indexOf(QStringLiteral("--"));
    const QStringList options = arguments.mid(1, end < 0 ? -1 : end - 1);
    for (const QString& name : option.names()) {
        if (name.size() == 1 ? options.contains(QLatin1Char('-') + name) : parser.isSet(name))
            return true;
    }
    return false;
}

} // namespace

QString NoCompiledKeyNote() {
    return QStringLiteral("Сборка разработчика: открытый ключ издателя не встроен. Программа "
                          "обновляется, только если ключ задан в ZELMORA_UPDATE_PUBLIC_KEY или "
                          "update/public_key файла zelmora.ini; без него обновление не "
                          "проверяется.");
}

CommandLine ParseCommandLine(const QStringList& arguments) {
    if (arguments.size() > 1 && arguments.at(1) == QLatin1String("watch")) {
        CommandLine commandLine;
        commandLine.watch = arguments.sliced(2);
        return commandLine;
    }
    QCommandLineParser parser;
    for (const QCommandLineOption& option : programOptions()) {
        QStringList longNames = option.names();
        longNames.removeIf([](const QString& name) { return name.size() == 1; });
        parser.addOption(QCommandLineOption(longNames));
    }
    // Unknown arguments make parse() report an error, yet the known options
    // are still read: those belong to the toolkit, which takes them later.
    parser.parse(arguments);

    CommandLine commandLine;
    commandLine.help = isAsked(parser, arguments, helpOption());
    commandLine.version = isAsked(parser, arguments, versionOption());
    return commandLine;
}

QString HelpText() {
    const QList<QCommandLineOption> options = programOptions();
    qsizetype width = 0;
    for (const QCommandLineOption& option : options)
        width = std::max(width, optionNames(option).size());

    QString text = QStringLiteral("Usage: zelmora [options]\n"
                                  "Tracks registered postal items of the Russian Post: type a "
                                  "tracking number\n"
                                  "into the window and press Enter.\n"
                                  "\n"
                                  "Options:\n");
    for (const QCommandLineOption& option : options)
        text += QStringLiteral("  ") + optionNames(option).leftJustified(width + 2) +
                option.description() + QLatin1Char('\n');
    text += QStringLiteral(
        "\n"
        "Watch list, without a window (zelmora watch --help tells more):\n"
        "  zelmora watch add NUMBER [NAME] [--force]\n"
        "  zelmora watch remove NUMBER\n"
        "  zelmora watch import FILE|- [--force]\n"
        "  zelmora watch export FILE|-\n"
        "  zelmora watch list [--archive]\n"
        "  zelmora watch refresh [--no-notify] [--due]\n"
        "  zelmora watch copy --to|--from LIST\n"
        "A NUMBER or NAME that starts with - goes after --, which ends the options:\n"
        "  zelmora watch add RA644000005RU -- \"-5 kg\"\n"
        "\n"
        "Other arguments, such as Qt's -platform and -style, are passed on to Qt.\n");
    return text;
}

std::optional<int> RunCommandLine(const CommandLine& commandLine, QTextStream& out) {
    if (commandLine.help) {
        out << HelpText();
        out.flush();
        return 0;
    }
    if (commandLine.version) {
        // The bare version text on the first line: the publishing script
        // compares it as it is.
        out << QString::fromStdString(BuildVersionText()) << '\n';
        if (CompiledPublicKey().isEmpty())
            out << NoCompiledKeyNote() << '\n';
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
