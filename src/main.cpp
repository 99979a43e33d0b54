#include "shell/commandline.h"
#include "shell/mainwindow.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

// An opened data set of a million points takes about 600 MB in small blocks, and memory touched
// the first time costs a page fault per 4 KiB: on a virtual machine that alone took 3 of the 4 s
// of such an Open. Backed by 2 MiB pages (transparent huge pages, which Debian's kernel gives on
// request), the Open took a fifth of that. glibc reads the request only at start, from
// GLIBC_TUNABLES: the program starts itself once more with it. Already there (or asked not to
// with glibc.malloc.hugetlb=0), nothing happens; where exec fails, the program goes on as it is.
void restartWithHugePages(char *argv[])
{
    const char *tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables && std::strstr(tunables, "glibc.malloc.hugetlb"))
        return;
    std::string value = "glibc.malloc.hugetlb=1";
    if (tunables && *tunables)
        value = std::string(tunables) + ":" + value;
    if (setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0)
        return;
    execv("/proc/self/exe", argv);
    unsetenv("GLIBC_TUNABLES");
    if (tunables)
        setenv("GLIBC_TUNABLES", tunables, 1);
}

int finish(const CommandLine &command)
{
    std::fputs(command.text.toLocal8Bit().constData(), *command.exitCode == 0 ? stdout : stderr);
    return *command.exitCode;
}

} // namespace

int main(int argc, char *argv[])
{
#ifdef Q_OS_LINUX
    restartWithHugePages(argv);
#endif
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
    window->show(); // first, so that a file opened now is shown at the view's real size
    const QString error = applyStartOptions(*window, command.options);
    if (!error.isEmpty())
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
    return app.exec();
}
