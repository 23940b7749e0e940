#include "DescriptionTransformer.h"

#include <QCoreApplication>

QString DescriptionTransformer::transformedValue(const QVariant &value)
{
    if (value.userType() != QMetaType::QString)
        return QString();
    const QByteArray key = value.toString().toUtf8();
    if (key.isEmpty())
        return QString();
    // qtTrId answers the key itself when no loaded translation knows it.
    const QString text = qtTrId(key.constData());
    return text == QString::fromUtf8(key) ? QString() : text;
}
