#pragma once

#include "chat/texts.h"

#include <QObject>

// The settings of the running application that several parts of it follow:
// the interface language. Start-up decides the start value (the stored
// preference or the first-run choice); the sign-in page's selector changes it
// and stores the user's choice for the next start (`ClientSettings`). This
// object itself writes nothing: what is kept between runs lives in the
// preference store.
class AppSettings : public QObject
{
    Q_OBJECT

public:
    explicit AppSettings(Language startLanguage, QObject* parent = nullptr);

    Language language() const { return current_; }
    // Changes the language; languageChanged follows only for another one.
    void setLanguage(Language language);

signals:
    void languageChanged(Language language);

private:
    Language current_;
};
