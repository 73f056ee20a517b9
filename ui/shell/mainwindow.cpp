#include "mainwindow.h"

MainWindow::MainWindow(int, QWidget* parent)
    : QMainWindow(parent)
{
}

void MainWindow::setLanguageIndex(int) {}
