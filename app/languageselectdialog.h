#pragma once

#include <QDialog>

class LanguageSelectDialog : public QDialog
{
    Q_OBJECT

public:
    explicit LanguageSelectDialog(QWidget* parent = nullptr);
    ~LanguageSelectDialog() override;

    int languageIndex = 0;
};
