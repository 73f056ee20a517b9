#include "chat/appsettings.h"

AppSettings::AppSettings(Language startLanguage, QObject* parent) : QObject(parent), current(startLanguage) { }

void AppSettings::setLanguage(Language language)
{
    if (language == current)
        return;
    current = language;
    emit languageChanged(language);
}
