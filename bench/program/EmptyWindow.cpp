// SPDX-License-Identifier: MIT
// The start-up benchmark's reference: the least a Qt widgets program does to show a window.

#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.resize(1000, 600);
    window.show();
    return application.exec();
}
