#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QStringList>
#include <cstdio>
#include <optional>

#include "core/version.h"
#include "ui/qtmessagebox.h"
#include "ui/terminationsignals.h"
#include "ui/zarnelapplication.h"

namespace {

constexpr int kExitUsage = 2;

// Qt's own options, which QApplication takes out of the command line
// itself. They are listed only so that they are not refused here.
struct QtOption {
    const char* name;
    bool takesValue;
};
constexpr QtOption kQtOptions[] = {
    {"platform", true},        {"platformpluginpath", true},
    {"platformtheme", true},   {"plugin", true},
    {"display", true},         {"geometry", true},
    {"qwindowgeometry", true}, {"title", true},
    {"qwindowtitle", true},    {"qwindowicon", true},
    {"style", true},           {"stylesheet", true},
    {"session", true},         {"name", true},
    {"reverse", false},        {"widgetcount", false},
    {"nograb", false},         {"dograb", false},
    {"sync", false},
};

void Print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
}

// Reads the command line before any window system is touched, so that
// --version and --help work without a display. Gives the exit status when
// the program should end here, nothing when it should run.
std::optional<int> ReadCommandLine(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    QCommandLineParser parser;
    // Qt's options are single-dash words (-platform, -style).
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        "A serial-port (RS-232) monitor. It keeps its settings (Zarnel.cfg, Zarnel.ini)\n"
        "in the directory it is started from; COM1..COM8 lead to devices through\n"
        "the port map folder $XDG_CONFIG_HOME/zarnel/ports (see zarnel(1)).\n"
        "Qt's own options, such as -platform and -style, are passed on to Qt.");
    const QCommandLineOption help({"h", "help"}, "Show this text and exit.");
    const QCommandLineOption version({"v", "version"}, "Show the version and exit.");
    parser.addOption(help);
    parser.addOption(version);
    for (const QtOption& option : kQtOptions) {
        QCommandLineOption qtOption(option.name);
        if (option.takesValue) {
            qtOption.setValueName("value");
        }
        qtOption.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qtOption);
    }

    // With no application object yet, Qt leaves a placeholder for the name.
    const QString usage = parser.helpText().replace("<executable_name>", "zarnel");
    QString error;
    if (!parser.parse(arguments)) {
        error = parser.errorText();
    } else if (!parser.positionalArguments().isEmpty()) {
        error = QString("Unexpected argument '%1'.").arg(parser.positionalArguments().constFirst());
    }
    if (!error.isEmpty()) {
        Print(stderr, QString("zarnel: %1\n\n").arg(error) + usage);
        return kExitUsage;
    }
    if (parser.isSet(help)) {
        Print(stdout, usage);
        return 0;
    }
    if (parser.isSet(version)) {
        Print(stdout, QString("zarnel %1\n").arg(zarnel::kVersion));
        return 0;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (const std::optional<int> status = ReadCommandLine(argc, argv)) {
        return *status;
    }
    QApplication application(argc, argv);
    zarnel::QtMessageBox messageBox;  // no owner: start-up and shutdown warnings
    zarnel::ZarnelApplication zarnel(messageBox);
    application.setWindowIcon(QIcon(":/icons/zarnel.svg"));
    zarnel::CloseWindowsOnTerminationSignals();
    if (!zarnel.InitInstance()) {
        return zarnel.ExitInstance();
    }
    zarnel::SaveSettingsOnUnexpectedExit(&zarnel.app());
    if (!zarnel::TerminationRequested()) {
        QApplication::exec();
    }
    zarnel::SaveSettingsOnUnexpectedExit(nullptr);
    return zarnel.ExitInstance();
}
