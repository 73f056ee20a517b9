#pragma once

#include "ui/shell/gridwidget.h"
#include "ui/texts.h"

#include <QJsonObject>
#include <QStringList>

class ApiClient;
class Preferences;
class QCheckBox;
class QComboBox;
class QEvent;
class QShowEvent;
class QVBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// The sign-in page: the top bar with the language selector and the centred
// card with the two fields, remember-me, the two buttons and, folded under
// "Advanced", the service address. It signs in and registers through the
// service client, at the address the field holds once it is checked; whether a
// request is under way shows only as the disabled state of the buttons and the
// fields. An error names the field at fault and takes the focus there, in a
// line whose height is kept free, so that nothing moves. The language selector
// edits the application's language (`Preferences`) and follows it; the page
// remembers the last sign-in there too.
class AuthPage : public GridWidget
{
    Q_OBJECT

public:
    AuthPage(ApiClient& api, Preferences& settings, QWidget* parent = nullptr);
    ~AuthPage() override;

    // The application's language, which the selector shows.
    Language language() const;
    // Sets every text of the page that follows the selector.
    void retranslate();

    void onLoginClicked();
    void onRegisterClicked();

    void setBusy(bool busy);
    void clearError();
    // Shows `text` and puts the focus in `field` (when given).
    void showError(const QString& text, QWidget* field = nullptr);
    // The page as after a sign-out: empty fields, no error, focus in the user name.
    void reset();
    // Whether "Remember me" was checked for the sign-in under way.
    bool rememberRequested() const;
    // Without a secret store the box cannot keep its promise: it is unchecked
    // and disabled, and says why.
    void setRememberAvailable(bool available, const QString& why = QString());
    // Shows or hides the service address below "Advanced".
    void setAdvancedShown(bool shown);
    // The accounts this installation holds device keys for, named under the title.
    void setKnownAccounts(const QStringList& accounts);

    QComboBox* langCombo = nullptr;
    QLineEdit* usernameInput = nullptr;
    QLineEdit* passwordInput = nullptr;
    QCheckBox* rememberCheck = nullptr;
    QLabel* rememberNote = nullptr; // shown while the box cannot be used
    QLabel* authError = nullptr;
    QPushButton* primaryButton = nullptr;
    QPushButton* ghostButton = nullptr;
    QPushButton* advancedToggle = nullptr;
    QWidget* advancedPanel = nullptr;
    QLineEdit* serviceInput = nullptr;
    QLabel* badgeText = nullptr;
    QLabel* accountsNote = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildTopbar();
    void onLoginSucceeded();
    void onLoginFailed(const QString& message, int status);
    void onRegisterSucceeded();
    void onRegisterFailed(const QString& message, int status);
    // GET /api/me answered or failed: the request is over.
    void onMeLoaded(const QJsonObject& me);
    void onMeFailed(const QString& message);
    void buildCard(QWidget* center);
    void buildAdvanced(QWidget* card, QVBoxLayout* layout);
    QString localized(const TextPair& pair) const;
    // The user name of the last sign-in here in its field (the focus in the
    // password then), or an empty field with the focus.
    void offerLastUsername();
    const TextPair& titleText() const;
    // A failed sign-in or registration in words: the address when nothing answered.
    QString failureText(const QString& message, int status) const;
    // Checks the service field and, when it holds an acceptable address, makes
    // it the client's; otherwise shows why and returns false.
    bool takeServiceAddress();
    // The badge for the address in the field when it is acceptable, else the client's.
    void updateBadge();
    void showKnownAccounts();
    // Keeps room for an error of two lines, whether one is shown or not.
    void reserveErrorSpace();
    // Starts a sign-in or a registration when both fields and the address are right.
    bool readyToSend(const TextPair& missingFields);

    ApiClient& api_;
    Preferences& settings_;
    QLabel* authTitle_ = nullptr;
    QLabel* authSubtitle_ = nullptr;
    QStringList knownAccounts_;
    QLabel* dividerText_ = nullptr;
    QLabel* serviceLabel_ = nullptr;
    QString rememberUnavailableReason_;
    bool rememberForThisSignIn_ = false;
};
