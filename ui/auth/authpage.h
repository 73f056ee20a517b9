#pragma once

#include "shell/gridwidget.h"
#include "texts.h"

class ApiClient;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The sign-in page: the top bar with the language selector and the centred
// card with the two fields, remember-me and the two buttons. It signs in and
// registers through the service client; whether a request is under way shows
// only as the disabled state of the two buttons and the two fields.
class AuthPage : public GridWidget
{
    Q_OBJECT

public:
    AuthPage(ApiClient& api, Language startLanguage, QWidget* parent = nullptr);
    ~AuthPage() override;

    // The language the selector shows.
    Language language() const;
    void setLanguage(Language language);
    // Sets every text of the page that follows the selector.
    void retranslate();

    void onLoginClicked();
    void onLoginSucceeded();
    void onLoginFailed(const QString& message);
    void onRegisterClicked();
    void onRegisterSucceeded();
    void onRegisterFailed(const QString& message);
    // GET /api/me answered or failed: the request is over.
    void onMeLoaded();
    void onMeFailed(const QString& message);

    void setBusy(bool busy);
    void clearError();
    void showError(const QString& text);

    QComboBox* langCombo = nullptr;
    QLineEdit* usernameInput = nullptr;
    QLineEdit* passwordInput = nullptr;
    QCheckBox* rememberCheck = nullptr;
    QLabel* authError = nullptr;
    QPushButton* primaryButton = nullptr;
    QPushButton* ghostButton = nullptr;

signals:
    void languageChanged(Language language);

private:
    void buildTopbar(Language startLanguage);
    void buildCard(QWidget* center, Language startLanguage);
    QString localized(const TextPair& pair) const;

    ApiClient& api;
    QLabel* authTitle = nullptr;
    QLabel* authSubtitle = nullptr;
};
