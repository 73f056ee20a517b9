#pragma once

#include <QDialog>

// The first-run chooser: a small frameless card with one button per language.
// A click stores the choice as the `language` preference and accepts at once;
// Escape (or closing the card) chooses the default language, Swedish, and
// goes on the same way.
class LanguageSelectDialog : public QDialog
{
    Q_OBJECT

public:
    explicit LanguageSelectDialog(QWidget* parent = nullptr);
    ~LanguageSelectDialog() override;

    // 0 Swedish, 1 English; set by the buttons before the dialog is accepted.
    int languageIndex = 0;

    void reject() override;

private:
    void choose(int index);
};
