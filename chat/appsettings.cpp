/*
 * Holds the interface language; it is stored before the signal, so slots calling language() read
 * the new value.
 */
#include "chat/appsettings.h"

AppSettings::AppSettings(Language startLanguage, QObject* parent) : QObject(parent), current_(startLanguage) { }

void AppSettings::setLanguage(Language language)
{
    if (language == current_)
        return;
    current_ = language;
    emit languageChanged(language);
}
