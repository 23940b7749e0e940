/*
 * Builds two small files byte by byte in memory, a WAV tone and a one-page PDF. Both formats store
 * sizes or offsets of their own content, so the WAV sizes are computed up front and the PDF
 * offsets are noted while the objects are appended.
 */
#include "SimMedia.h"

#include <QStringList>
#include <QtEndian>

#include <cmath>

namespace SimMedia {

QByteArray voicemailWav(int seconds, quint32 seed)
{
    const quint32 rate = 8000;
    // Zero or negative lengths become one second. For 2 seconds this is 16000 samples, 32000 data
    // bytes and a file of 32044 bytes.
    const quint32 samples = rate * quint32(qMax(1, seconds));
    const quint32 dataBytes = samples * 2;
    QByteArray wav;
    wav.reserve(int(44 + dataBytes));
    auto u32 = [&wav](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        wav.append(b, 4);
    };
    auto u16 = [&wav](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        wav.append(b, 2);
    };
    wav.append("RIFF", 4);
    // The RIFF size leaves out its own 8 bytes of tag and length, hence 36 rather than 44.
    u32(36 + dataBytes);
    wav.append("WAVE", 4);
    wav.append("fmt ", 4);
    u32(16); // PCM header size
    u16(1); // PCM
    u16(1); // mono
    u32(rate);
    u32(rate * 2); // byte rate
    u16(2); // block align
    u16(16); // bits per sample
    wav.append("data", 4);
    u32(dataBytes);
    // Gives 300 to 799 Hz; seed 1234 leads to 534 Hz.
    const double frequency = 300.0 + (seed % 500);
    for (quint32 i = 0; i < samples; ++i) {
        const double v = std::sin(2.0 * M_PI * frequency * i / rate) * 8000.0;
        // Goes through qint16 first, because converting a negative double straight to an unsigned
        // type is undefined.
        u16(quint16(qint16(v)));
    }
    return wav;
}

QByteArray faxPdf(const QStringList &lines)
{
    auto escape = [](QString s) {
        // Backslashes come first, or those added for the parentheses would be doubled.
        s.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        s.replace(QLatin1Char('('), QLatin1String("\\("));
        s.replace(QLatin1Char(')'), QLatin1String("\\)"));
        return s.toLatin1();
    };
    QByteArray content = "BT /F1 14 Tf 72 760 Td 18 TL\n";
    for (const QString &line : lines)
        content += "(" + escape(line) + ") Tj T*\n";
    content += "ET\n";

    // An object's number is its index plus one, so references such as "5 0 R" depend on this
    // order.
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> >> "
        "/Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray pdf = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    QList<int> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const int xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Each entry must be exactly 20 bytes, as readers find entries by multiplying.
    for (int offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace SimMedia
