#include "languageselectdialog.h"

LanguageSelectDialog::LanguageSelectDialog(QWidget* parent)
    : QDialog(parent)
{
}

LanguageSelectDialog::~LanguageSelectDialog() = default;
