#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

// Country record keys ("ZNTTelephoneNumbering" resource) and the decomposition keys.
extern const QString ZNTTelephoneNumberingTwoLetterCountryCodeKey;
extern const QString ZNTTelephoneNumberingTelephoneCountryCodeKey;
extern const QString ZNTTelephoneNumberingInternationalAccessCodeKey;
extern const QString ZNTTelephoneNumberingNationalAccessCodeKey;
// true where the country's own numbers may begin with its trunk prefix (it then stays after "+CC")
extern const QString ZNTTelephoneNumberingNationalAccessCodeBeginsNumbersKey;
extern const QString ZNTTelephoneNumberingMaximumSubscriberNumberLength;
extern const QString ZNTTelephoneNumberingDialingPlanKey;
extern const QString ZNTTelephoneNumberingCountryKey;
extern const QString ZNTTelephoneNumberingCountryDisplayNameKey;
extern const QString ZNTTelephoneNumberingLinePrefixHeaderKey;
extern const QString ZNTTelephoneNumberingLinePrefixLengthKey;
extern const QString ZNTTelephoneNumberingInternationalAccessCodeStandard; // "+"
extern const QString ZNTTelephoneNumberingCountryCodeFromLocale; // "ZZ"
extern const QString ZNTTelephoneNumberingTrimmedOriginalKey;
extern const QString ZNTTelephoneNumberingAccessNumberKey;
extern const QString ZNTTelephoneNumberingOriginalTypeKey;
extern const QString ZNTTelephoneNumberingNormalizedPhoneNumberKey;
extern const QString ZNTTelephoneNumberingNationalPhoneNumberKey;
extern const QString ZNTTelephoneNumberingAreaCodeKey;
extern const QString ZNTTelephoneNumberingAreaKey;
extern const QString ZNTTelephoneNumberingSubscriberNumberKey;
extern const QString ZNTPhoneNumberTypeNormalized;
extern const QString ZNTPhoneNumberTypeInternational;
extern const QString ZNTPhoneNumberTypeNational;
extern const QString ZNTPhoneNumberTypeClosedDialling;
extern const QString ZNTPhoneNumberTypeLocal;

// String operations on telephone numbers.
// Letters to keypad digits, punctuation dropped; a leading "+" (after blanks) is kept.
QString vanityNumber(const QString &number);
// Cuts the first applicable line prefix (entries of header/length dictionaries) off the number.
QString telephoneNumberByRemovingLinePrefixes(const QString &number, const QVariantList &linePrefixes);

// The numbering rules of one country plus the user's area code and line prefixes: turns
// any written number into canonical form ("+" and digits), decomposes numbers and makes
// dialable digits.
//
// Thread: setters belong to the main thread; normalizing and decomposing may run on
// any thread at the same time. Readers work on an immutable snapshot of the rules that every
// change replaces.
class ZNTTelephoneNumbering : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString twoLetterCountryCode READ twoLetterCountryCode WRITE setTwoLetterCountryCode NOTIFY
            twoLetterCountryCodeChanged)
    Q_PROPERTY(QString telephoneCountryCode READ telephoneCountryCode NOTIFY telephoneCountryCodeChanged)
    Q_PROPERTY(QString internationalAccessCode READ internationalAccessCode NOTIFY internationalAccessCodeChanged)
    Q_PROPERTY(QString nationalAccessCode READ nationalAccessCode NOTIFY nationalAccessCodeChanged)
    Q_PROPERTY(int maximumSubscriberNumberLength READ maximumSubscriberNumberLength NOTIFY
            maximumSubscriberNumberLengthChanged)
    Q_PROPERTY(
        QString telephoneAreaCode READ telephoneAreaCode WRITE setTelephoneAreaCode NOTIFY telephoneAreaCodeChanged)
    Q_PROPERTY(int dialingPlan READ dialingPlan WRITE setDialingPlan NOTIFY dialingPlanChanged)
    Q_PROPERTY(QVariantList linePrefixes READ linePrefixes WRITE setLinePrefixes RESET resetLinePrefixes NOTIFY
            linePrefixesChanged)
    Q_PROPERTY(QVariantMap country READ country WRITE setCountry NOTIFY countryChanged)

public:
    // How numbers inside the own country are dialled ("ZNTTNDialingPlan"); 0 as an explicit
    // plan means: the country record's.
    enum DialingPlan : int {
        FromCountryDialingPlan = 0,
        AreaCodeOptionalDialingPlan = 1, // within the own area the area code may be left out
        ClosedDialingPlan = 2, // the full national number is always dialled
    };

    // areaCode empty: the stored "ZNTTelephoneAreaCode" setting applies.
    static std::unique_ptr<ZNTTelephoneNumbering> telephoneNumberingWithTwoLetterCountryCode(
        const QString &twoLetterCountryCode, const QString &areaCode = QString());
    static std::unique_ptr<ZNTTelephoneNumbering> telephoneNumberingFromLocaleWithAreaCode(
        const QString &areaCode = QString());

    explicit ZNTTelephoneNumbering(QObject *parent = nullptr);
    ~ZNTTelephoneNumbering() override;

    // Country records that have an international access code, loaded once.
    static QVariantList telephoneCountries();
    static QString isoCodeForCountryCode(const QString &countryCode);
    static QString nationalAccessCodeForTwoLetterCountryCode(const QString &isoCode);
    static QString internationalAccessCodeForTwoLetterCountryCode(const QString &isoCode);
    // Area code -> area name for a calling code; empty when there is no table.
    static QVariantMap areaCodesForCountryCode(const QString &countryCode);
    static QString areaForCode(const QString &areaCode, const QString &countryCode);

    // Where the numbering and lookup resources are read from: the built-in copies unless a
    // folder is set. Setting a folder drops what was loaded (tests and tools only; not while
    // lookups run).
    static void setResourceFolder(const QString &folder);
    static QString resourcePath(const QString &name);

    QVariantMap country() const;
    void setCountry(const QVariantMap &country);
    QString twoLetterCountryCode() const;
    void setTwoLetterCountryCode(const QString &code);
    QString telephoneCountryCode() const;
    QString internationalAccessCode() const;
    QString nationalAccessCode() const;
    int maximumSubscriberNumberLength() const;
    QString telephoneAreaCode() const;
    void setTelephoneAreaCode(const QString &areaCode);
    int dialingPlan() const;
    void setDialingPlan(int plan);
    // The explicit prefixes (an empty list: none) or, until set and after a reset, the carrier
    // prefixes of the locale's country when the country follows the locale.
    QVariantList linePrefixes() const;
    void setLinePrefixes(const QVariantList &linePrefixes);
    void resetLinePrefixes();

    static QString normalizedTelephoneNumberWithCountryCode(
        const QString &countryCode, const QString &areaCode, const QString &subscriberNumber);
    QString normalizeTelephoneNumber(const QString &number) const;
    QString prepareForDialing(const QString &number) const;
    QVariantMap decomposeNumber(const QString &number) const;
    QString description() const;

Q_SIGNALS:
    void twoLetterCountryCodeChanged();
    void telephoneCountryCodeChanged();
    void internationalAccessCodeChanged();
    void nationalAccessCodeChanged();
    void maximumSubscriberNumberLengthChanged();
    void telephoneAreaCodeChanged();
    void dialingPlanChanged();
    void linePrefixesChanged();
    void countryChanged();
    // Any change of the rules: canonical forms computed before may be stale.
    void rulesChanged();

private:
    struct Rules;
    struct State;
    struct Decomposition;
    const Rules &rules() const;
    const Rules *rebuildRules() const;
    void emitAllChanged();

    const std::unique_ptr<State> d;
};
