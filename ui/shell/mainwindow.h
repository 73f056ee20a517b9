#pragma once

#include "apiclient.h"

#include <QMainWindow>

// Placeholder; the window is built with the foundation work.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(int startLanguageIndex = 0, QWidget* parent = nullptr);
    void setLanguageIndex(int index);

private:
    ApiClient api;
};
