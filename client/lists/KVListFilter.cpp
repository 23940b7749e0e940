/*
 * Turns the chosen sub-list and the search text of a list view into one SQL condition, with its
 * values in a separate list. The two setters bring their input into a regular form in
 * m_filterIndex and m_words; condition() reads both, puts the sub-list test first and then one
 * test per word, and joins them with AND. Placeholders and values are appended in step, so a new
 * clause must add its values in the order of its question marks.
 */
#include "KVListFilter.h"

#include "KVListSchema.h"
#include "RYPVocabulary.h"
#include "SOASLLogger.h"

int KVListFilter::maximumFilterIndex(KVListKind kind) { return kind == KVListKind::Fax ? 4 : 3; }

void KVListFilter::setFilterIndex(int index)
{
    // The limit depends on the kind: 4 selects the sent faxes, but for calls and voicemail 4 is
    // out of range and becomes 0.
    if (index < 0 || index > maximumFilterIndex(m_kind)) {
        SOASLLogger::shared()->debug("unknown filter Id %@", index);
        index = 0;
    }
    m_filterIndex = index;
}

void KVListFilter::setSearchText(const QString &text)
{
    QString t = text.trimmed();
    while (t.contains(QLatin1String("  ")))
        t.replace(QLatin1String("  "), QLatin1String(" "));
    m_words = t.isEmpty() ? QStringList() : t.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QString KVListFilter::condition(QVariantList *values) const
{
    QStringList parts;
    if (m_filterIndex != 0) {
        switch (m_kind) {
        case KVListKind::Call:
            if (m_filterIndex == 1) {
                parts << QStringLiteral("(direction = ? AND result = ?)");
                *values << KVCallListEntryDirectionInbound << KVCallListEntryResultAnswered;
            } else if (m_filterIndex == 2) {
                parts << QStringLiteral("direction = ?");
                *values << KVCallListEntryDirectionOutbound;
            } else {
                parts << QStringLiteral("(result = ? AND direction = ?)");
                *values << KVCallListEntryResultMissed << KVCallListEntryDirectionInbound;
            }
            break;
        case KVListKind::Voicemail: {
            static const QString folders[]
                = { QString(), KVVoicemailListFolderInbox, KVVoicemailListFolderOld, KVVoicemailListFolderPrivate };
            // The index is between 1 and the kind's maximum here, so the look-up stays inside the
            // array; slot 0 is padding.
            parts << QStringLiteral("folder = ?");
            *values << folders[m_filterIndex];
            break;
        }
        case KVListKind::Fax: {
            static const QString folders[]
                = { QString(), KVFaxListFolderNew, KVFaxListFolderOld, KVFaxListFolderPrivate, KVFaxListFolderSent };
            parts << QStringLiteral("folder = ?");
            *values << folders[m_filterIndex];
            break;
        }
        }
    }
    // Words of three or more characters go through the trigram index as one quoted phrase (every
    // character literal); shorter ones through instr() on the folded columns, a plain substring test.
    const QString index = QLatin1String(KVListTraits::of(m_kind).entryTable) + QStringLiteral("Search");
    for (const QString &word : m_words) {
        const QString folded = KVListSchema::fold(word);
        // The trigram index holds pieces of three characters, so it cannot find "li". A longer
        // word such as a"bc is bound as "a""bc".
        if (folded.size() >= 3) {
            parts << QStringLiteral("rowid IN (SELECT rowid FROM %1 WHERE %1 MATCH ?)").arg(index);
            *values << QString(
                QLatin1Char('"') + QString(folded).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"'));
        } else {
            parts << QStringLiteral("(instr(descriptionKey, ?) > 0 OR instr(numberKey, ?) > 0)");
            *values << folded << folded;
        }
    }
    return parts.join(QLatin1String(" AND "));
}
