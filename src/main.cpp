#include "clustering/parallel.h"
#include "shell/commandline.h"
#include "shell/mainwindow.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

int finish(const CommandLine &command)
{
    std::fputs(command.text.toLocal8Bit().constData(), *command.exitCode == 0 ? stdout : stderr);
    return *command.exitCode;
}

} // namespace

int main(int argc, char *argv[])
{
    // Read before the application starts, so that --help, --version and a bad value need no
    // display. An unknown option may be one of Qt's own (-style, -platform): it is judged again
    // once QApplication has taken those out.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    CommandLine command = parseCommandLine(arguments);
    if (command.exitCode && command.unknownOptions.isEmpty())
        return finish(command);

    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("fekm"));
    QCoreApplication::setApplicationName(QStringLiteral("fekm"));
    if (command.exitCode) {
        command = parseCommandLine(QCoreApplication::arguments());
        if (command.exitCode)
            return finish(command);
    }
    // On the heap: the window carries its tables.
    const auto window = std::make_unique<MainWindow>();
    window->restoreWindowGeometry();
    window->show(); // first, so that a file opened now is shown at the view's real size
    const QString error = applyStartOptions(*window, command.options);
    if (!error.isEmpty())
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
    // Once the window is up, while the user has yet to click.
    QTimer::singleShot(0, [] { startThreads(); });
    return app.exec();
}
