#pragma once

#include "chat/texts.h"

#include <QObject>

// The settings of the running application that several parts of it follow:
// the interface language. Start-up decides the start value (the stored
// preference or the first-run choice); the sign-in page's selector changes it
// for the rest of the run and never writes it back, so the next start takes
// the stored preference again. What is kept between runs lives in the
// preference store (`ClientSettings`, and `language`, read by start-up).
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
