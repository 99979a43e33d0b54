#include "shell/commandline.h"
#include "shell/mainwindow.h"

#include <QApplication>

#include <cstdio>
#include <memory>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("fekm"));
    QCoreApplication::setApplicationName(QStringLiteral("fekm"));

    const CommandLine command = parseCommandLine(QCoreApplication::arguments());
    if (command.exitCode) {
        std::fputs(command.text.toLocal8Bit().constData(), *command.exitCode == 0 ? stdout : stderr);
        return *command.exitCode;
    }
    // On the heap: the window carries its tables.
    const auto window = std::make_unique<MainWindow>();
    const QString error = applyStartOptions(*window, command.options);
    if (!error.isEmpty())
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
    window->show();
    return app.exec();
}
