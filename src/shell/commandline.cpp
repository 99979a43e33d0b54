/*
 * Turns the program's arguments into start options or an early end with exit code and text, and
 * applies such options to a window. Parsing needs no application object and neither prints nor
 * exits, so it can run before QApplication exists and again afterwards. The order of its checks
 * decides which answer wins: an unknown option beats --help, and --help beats --version and a bad
 * seed.
 */
#include "shell/commandline.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QStatusBar>

CommandLine parseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("K-means and Fast and Exact K-Means, side by side."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption seed(
        "seed", QStringLiteral("Seed of the points that clicks scatter (0 to 4294967295)."), "N");
    const QCommandLineOption language(
        "language", QStringLiteral("Language of the window: tr (Türkçe) or en (English)."), "tr|en");
    parser.addOption(seed);
    parser.addOption(language);
    parser.addPositionalArgument("FILE", QStringLiteral("Points to open (CSV or .npy)."), "[FILE]");

    CommandLine result;
    auto fail = [&result](const QString &message) {
        result.exitCode = 2;
        result.text = message + QLatin1Char('\n');
        return result;
    };
    // parse() returns false on a bad option, where process() would print and exit; the caller can
    // then look at the unknown names and decide whether to try again.
    if (!parser.parse(arguments)) {
        result.unknownOptions = parser.unknownOptionNames();
        return fail(parser.errorText());
    }
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        result.exitCode = 0;
        // Read before QApplication exists, the parser does not know the program's name.
        result.text =
            parser.helpText().replace(QLatin1String("<executable_name>"),
                                      QFileInfo(arguments.value(0, QStringLiteral("fekm"))).fileName());
        return result;
    }
    if (parser.isSet(version)) {
        result.exitCode = 0;
        result.text = QStringLiteral("fekm %1\n").arg(QStringLiteral(FEKM_VERSION));
        return result;
    }
    if (parser.isSet(seed)) {
        bool ok = false;
        const QString text = parser.value(seed);
        // Base 10 with the range of uint: "-1", "4294967296" and "0x10" all leave ok false and are
        // refused.
        const uint value = text.toUInt(&ok, 10);
        if (!ok)
            return fail(
                QStringLiteral("--seed: \"%1\" is not a whole number from 0 to 4294967295").arg(text));
        result.options.seed = value;
    }
    if (parser.isSet(language)) {
        const QString code = parser.value(language);
        result.options.language = MainWindow::languageFromCode(code);
        // An empty result means the code was not recognised. Left unchecked, it would look as if
        // --language had not been given.
        if (!result.options.language)
            return fail(QStringLiteral("--language: \"%1\" is not tr or en").arg(code));
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1)
        return fail(QStringLiteral("one FILE at most, not %1: %2")
                        .arg(files.size())
                        .arg(files.join(QLatin1Char(' '))));
    if (!files.isEmpty())
        result.options.file = files.constFirst();
    return result;
}

QString applyStartOptions(MainWindow &window, const StartOptions &options)
{
    // Tests whether a seed was given, not its value, so --seed 0 is applied too.
    if (options.seed)
        window.seedRandom(*options.seed);
    if (options.language)
        window.setLanguage(*options.language);
    if (options.file.isEmpty())
        return {};
    const QString error = window.openPoints(options.file);
    if (!error.isEmpty())
        window.statusBar()->showMessage(error);
    return error;
}
