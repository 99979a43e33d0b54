#include "shell/mainwindow.h"

#include <QApplication>

#include <memory>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // On the heap: the window carries its tables.
    const auto window = std::make_unique<MainWindow>();
    window->show();
    return app.exec();
}
