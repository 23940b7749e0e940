#include "KVEDSAddressSource.h"

#include "KVEDSRegistry.h"
#include "KVModules.h"
#include "Paths.h"

#include <QDir>
#include <QRegularExpression>
#include <QSaveFile>

const QString KVEDSAddressSource::UidPrefix = QStringLiteral("eds:");

namespace {

// Where the module cannot be loaded: no books, and a registry that says why.
class UnavailableSource : public KVEDSAddressSource {
public:
    UnavailableSource(QObject *parent)
        : KVEDSAddressSource(parent)
        , m_registry(KVEDSRegistry::create(this))
    {
    }
    void start() override { m_registry->start(); }
    void setDisabledBooks(const QStringList &) override { }
    KVEDSRegistry *registry() const override { return m_registry; }
    QStringList loadedBooks() const override { return {}; }
    bool openPerson(const QString &) override { return false; }

private:
    KVEDSRegistry *const m_registry;
};

} // namespace

KVEDSAddressSource *KVEDSAddressSource::create(QObject *parent)
{
    using Create = KVEDSAddressSource *(*)(QObject *);
    // The cast must match the signature of the module's exported function, as nothing checks it.
    // The loader's message is not requested here because the registry fetches it itself.
    if (auto create = reinterpret_cast<Create>(KVModules::resolve("orvanti-eds", "orvantiCreateEDSSource", nullptr)))
        return create(parent);
    return new UnavailableSource(parent);
}

QString KVEDSAddressSource::exportCard(const QString &uid, const QByteArray &vcard)
{
    const QString folder = Paths::cacheFolder() + QStringLiteral("/contacts");
    if (!QDir().mkpath(folder))
        return QString();
    QString name = uid;
    // Turns "eds:book/42" into "eds_book_42", so a slash in the uid cannot point to another
    // folder.
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    QSaveFile out(folder + QLatin1Char('/') + name + QStringLiteral(".vcf"));
    // QSaveFile replaces the target only on commit(), so a failed or short write leaves an earlier
    // card file intact.
    if (!out.open(QIODevice::WriteOnly) || out.write(vcard) != vcard.size() || !out.commit())
        return QString();
    return out.fileName();
}
