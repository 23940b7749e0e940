/*
 * Turns a job's raw arguments into the values the backend works with, and fax states into
 * outcomes. The option string goes through parseOptions(), which decodes it, and
 * Options::faxNumber() then builds the number to dial. The title goes through cacheFileName() and
 * then withPdfExtension(), which share one length limit and must run in that order. Nothing here
 * keeps state between calls.
 */
#include "KVFaxJob.h"

#include "RYPVocabulary.h"

#include <cups/cups.h>

namespace KVFaxJob {

int faxStateNumber(const QString &stateName)
{
    // Any other text, "FAILED" included, is a failure.
    const int number = RYPFaxStates.indexOf(stateName);
    // The position in RYPFaxStates is the number, so that list must keep the order of FaxState. A
    // name not found gives -1 and becomes 8.
    return number < 0 ? int(FaxFailed) : number;
}

Outcome outcomeForState(int state)
{
    switch (state) {
    case FaxProceeding:
    case FaxSending:
        return Outcome::InProgress;
    case FaxSent:
        return Outcome::Sent;
    case FaxNoFile:
    case FaxNoAnswer:
    case FaxBusy:
    case FaxNoFax:
    case FaxFailed:
        return Outcome::Failed;
    // FaxWaiting and numbers outside the enum end up here, so an unknown number keeps the job
    // waiting, whereas an unknown name fails it.
    default:
        return Outcome::KeepWaiting;
    }
}

QString cleanedNumber(const QString &number)
{
    QString digits;
    for (const QChar c : number) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    // "+49 (30) 12" becomes "00493012". The "+" counts only as the very first character.
    return number.startsWith(QLatin1Char('+')) ? QStringLiteral("00") + digits : digits;
}

// The prefix is not cleaned: "0" and "+49 30" give "0004930".
QString Options::faxNumber() const { return faxPrefix + cleanedNumber(phone); }

static int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

QString percentDecoded(const QByteArray &value)
{
    QByteArray out;
    out.reserve(value.size());
    for (int i = 0; i < value.size(); ++i) {
        // Both digits must lie inside the value, so a trailing "%4" is copied as it stands. "%2B"
        // gives 2 * 16 + 11 = 43, a "+".
        if (value.at(i) == '%' && i + 2 < value.size() && hexValue(value.at(i + 1)) >= 0
            && hexValue(value.at(i + 2)) >= 0) {
            out.append(char(hexValue(value.at(i + 1)) * 16 + hexValue(value.at(i + 2))));
            i += 2;
        } else {
            out.append(value.at(i));
        }
    }
    // Converted only once all bytes are collected, since one UTF-8 character can span several
    // escapes.
    return QString::fromUtf8(out);
}

Options parseOptions(const QByteArray &options)
{
    Options result;
    cups_option_t *parsed = nullptr;
    const int count = cupsParseOptions(options.constData(), 0, &parsed);
    if (const char *phone = cupsGetOption("phone", count, parsed)) {
        result.hasPhone = true;
        result.phone = percentDecoded(QByteArray(phone));
    }
    if (const char *prefix = cupsGetOption("faxPrefix", count, parsed))
        result.faxPrefix = percentDecoded(QByteArray(prefix));
    // Frees the strings that phone and prefix point into, so they are copied out before this.
    cupsFreeOptions(count, parsed);
    return result;
}

bool isSafeQueueName(const QByteArray &queue)
{
    if (queue.isEmpty() || queue.size() > 127 || queue == "." || queue == "..")
        return false;
    for (const char c : queue) {
        // Plain char may be signed; without the cast, UTF-8 bytes from 128 up would count as below
        // 32 and be refused.
        const auto b = static_cast<unsigned char>(c);
        if (b < 32 || b == 127 || c == '/')
            return false;
    }
    return true;
}

static QByteArray cutAtCharacter(const QByteArray &bytes, int limit)
{
    if (bytes.size() <= limit)
        return bytes;
    // The byte at cut is the first one dropped. If it continues a sequence, the cut moves back to
    // that sequence's lead byte, which is dropped too.
    int cut = limit;
    // Never leave half a UTF-8 sequence behind: back up over continuation bytes.
    while (cut > 0 && (static_cast<unsigned char>(bytes.at(cut)) & 0xC0) == 0x80)
        --cut;
    return bytes.left(cut);
}

QByteArray cacheFileName(const QByteArray &jobId, const QByteArray &title)
{
    QByteArray name = jobId + " - " + title;
    for (char &c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 32 || b == 127 || c == '/')
            c = '_';
    }
    if (name.endsWith(".pdf") && name.size() <= MaxFileNameBytes)
        return name;
    // Leaves four bytes for ".pdf": a 300-byte name is cut to 251 and ends at 255 at most, even if
    // it had the extension before.
    return cutAtCharacter(name, MaxFileNameBytes - 4);
}

QByteArray withPdfExtension(const QByteArray &fileName)
{
    // The test is case-sensitive: "a.PDF" becomes "a.PDF.pdf".
    return fileName.endsWith(".pdf") ? fileName : fileName + ".pdf";
}

} // namespace KVFaxJob
