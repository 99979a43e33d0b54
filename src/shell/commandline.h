#pragma once

#include "shell/mainwindow.h"

#include <QStringList>

#include <optional>

// What a start asks for: fekm [--seed N] [--language tr|en] [FILE].
struct StartOptions {
    std::optional<quint32> seed;                  // the click generator's seed; none: the clock
    std::optional<MainWindow::Language> language; // none: the choice remembered from last time
    QString file;                                 // opened at start when given
};

// Either the options to start the window with, or an end before any window: --help and
// --version (exit code 0, text for standard output) or a usage error (exit code 2, a message
// for standard error).
struct CommandLine {
    StartOptions options;
    std::optional<int> exitCode;
    QString text;
    QStringList unknownOptions; // before QApplication has taken out its own: maybe Qt's (-style)
};

// arguments as QCoreApplication::arguments() gives them, the program first.
CommandLine parseCommandLine(const QStringList &arguments);

// Applies the options to a new window. A file that cannot be opened leaves the window empty
// with the message in its status bar; the message is returned for standard error.
QString applyStartOptions(MainWindow &window, const StartOptions &options);
