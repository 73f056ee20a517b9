#pragma once

#include "ui/texts.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

// The modal dialog that names a new server: a name (at most 32 characters) and
// an optional description (at most 200). Create, or Return in a field, asks for
// the server with both trimmed and closes the dialog; a blank name keeps it
// open. Cancel closes it and asks for nothing. It does not wait for the answer.
class CreateServerDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kWidth = 380;

    explicit CreateServerDialog(Language language, QWidget* parent = nullptr);
    ~CreateServerDialog() override;

    QLineEdit* nameInput = nullptr;
    QLineEdit* descriptionInput = nullptr;
    QPushButton* cancelBtn = nullptr;
    QPushButton* createBtn = nullptr;

signals:
    void createRequested(const QString& name, const QString& description);

private:
    void onCreateClicked();
};
