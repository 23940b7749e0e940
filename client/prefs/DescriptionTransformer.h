#pragma once

#include <QString>
#include <QVariant>

// How the events pane names an event: a string value is a localisation key and shows its
// localised text (nothing where no translation has one); any other value shows nothing.
class DescriptionTransformer {
public:
    static QString transformedValue(const QVariant &value);
};
