#pragma once

#include <QLabel>
#include <QString>

// Small helpers the page builders share.
namespace WidgetBuild {

inline QLabel* makeLabel(const QString& text, const char* objectName, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Many labels show names and texts from outside: none is ever read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setObjectName(QString::fromLatin1(objectName));
    return label;
}

} // namespace WidgetBuild
