#pragma once
// A small pair of vCard books for the suggestion tests: a person with three numbers, a company,
// names that differ in case only, umlauts, a person matched by two names, one without numbers.

#include "fixtures.h"

#include <QBuffer>
#include <QImage>

inline QByteArray photoLine()
{
    QImage image(2, 2, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return "PHOTO;ENCODING=b;TYPE=PNG:" + png.toBase64() + "\r\n";
}

inline bool writeSuggestionBooks(const QString &root)
{
    const QString work = root + QStringLiteral("/Work/"), home = root + QStringLiteral("/Private/");
    return writeFile(work + "meier.vcf",
               vcard("meier", "Anna", "Meier", { "TYPE=WORK:089 111", "TYPE=CELL:0171 222", "TYPE=WORK,FAX:089 333" },
                   "ORG:Acme\r\n"))
        && writeFile(work + "meike.vcf", vcard("meike", "Meike", "Zander", { "TYPE=HOME:030 444" }, photoLine()))
        && writeFile(work + "meister.vcf", vcard("meister", "Anton", "Meister", { "TYPE=CELL:0172 555" }))
        && writeFile(
            work + "meiko.vcf", vcard("meiko", "", "", { "TYPE=WORK:089 666" }, "ORG:Meiko GmbH\r\nKIND:org\r\n"))
        && writeFile(work + "nophone.vcf", vcard("nophone", "Meinrad", "Nophone", {}))
        && writeFile(home + "lower.vcf", vcard("lower", "heinz", "meier", { "TYPE=VOICE:089 777" }))
        && writeFile(home + "uella.vcf", vcard("uella", QStringLiteral("Ülla"), "Ulrich", { "TYPE=HOME:089 888" }))
        && writeFile(home + "ulm.vcf", vcard("ulm", "Anna", "Ulm", { "TYPE=PAGER:089 999" }))
        && writeFile(
            home + "meise.vcf", vcard("meise", "Meira", "Meise", { "TYPE=WORK:089 000", "TYPE=HOME:089 001" }));
}
