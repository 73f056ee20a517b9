#pragma once

#include <QLabel>
#include <QString>

// Small helpers the page builders share.
namespace WidgetBuild {

inline QLabel* makeLabel(const QString& text, const char* objectName, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(objectName));
    return label;
}

} // namespace WidgetBuild
