<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name></name>
    <message id="DirectoryBase">
        <source>Base DN</source>
        <translation>Basis-DN</translation>
    </message>
    <message id="DirectoryBaseLabel">
        <source>&amp;Base DN:</source>
        <translation>&amp;Basis-DN:</translation>
    </message>
    <message id="DirectoryBind">
        <source>Bind DN (empty: anonymous)</source>
        <translation>Bind-DN (leer: anonym)</translation>
    </message>
    <message id="DirectoryBindLabel">
        <source>B&amp;ind DN:</source>
        <translation>B&amp;ind-DN:</translation>
    </message>
    <message id="DirectoryCaDialog">
        <source>CA certificate</source>
        <translation>CA-Zertifikat</translation>
    </message>
    <message id="DirectoryCaFile">
        <source>CA certificate file</source>
        <translation>CA-Zertifikatsdatei</translation>
    </message>
    <message id="DirectoryCaFileLabel">
        <source>C&amp;A file:</source>
        <translation>C&amp;A-Datei:</translation>
    </message>
    <message id="DirectoryChooseCa">
        <source>Choose…</source>
        <translation>Auswählen …</translation>
    </message>
    <message id="DirectoryChooseCaName">
        <source>Choose the CA certificate file</source>
        <translation>CA-Zertifikatsdatei auswählen</translation>
    </message>
    <message id="DirectoryCompanyAttribute">
        <source>Company attribute</source>
        <translation>Firmenattribut</translation>
    </message>
    <message id="DirectoryCompanyAttributeLabel">
        <source>C&amp;ompany attribute:</source>
        <translation>Fir&amp;menattribut:</translation>
    </message>
    <message id="DirectoryGroupTitle">
        <source>Company directory</source>
        <translation>Firmenverzeichnis</translation>
    </message>
    <message id="DirectoryNameAttribute">
        <source>Name attribute</source>
        <translation>Namensattribut</translation>
    </message>
    <message id="DirectoryNameAttributeLabel">
        <source>&amp;Name attribute:</source>
        <translation>&amp;Namensattribut:</translation>
    </message>
    <message id="DirectoryNoTls">
        <source>None (only for ldap:// on a trusted network)</source>
        <translation>Keine (nur für ldap:// in einem vertrauenswürdigen Netz)</translation>
    </message>
    <message id="DirectoryPassword">
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message id="DirectoryPasswordLabel">
        <source>&amp;Password:</source>
        <translation>&amp;Passwort:</translation>
    </message>
    <message id="DirectoryPasswordNotSaved">
        <source>The password could not be saved in the keyring: %1</source>
        <translation>Das Passwort konnte nicht im Schlüsselbund gespeichert werden: %1</translation>
    </message>
    <message id="DirectoryPhoneAttributes">
        <source>Phone attributes (comma-separated)</source>
        <translation>Telefonattribute (durch Kommas getrennt)</translation>
    </message>
    <message id="DirectoryPhoneAttributesLabel">
        <source>P&amp;hone attributes:</source>
        <translation>Tele&amp;fonattribute:</translation>
    </message>
    <message id="DirectorySecurity">
        <source>Security</source>
        <translation>Sicherheit</translation>
    </message>
    <message id="DirectorySecurityLabel">
        <source>Se&amp;curity:</source>
        <translation>Si&amp;cherheit:</translation>
    </message>
    <message id="DirectoryStartTls">
        <source>StartTLS (ldaps:// always uses TLS)</source>
        <translation>StartTLS (ldaps:// nutzt immer TLS)</translation>
    </message>
    <message id="DirectoryTest">
        <source>&amp;Test connection</source>
        <translation>Verbindung &amp;testen</translation>
    </message>
    <message id="DirectoryTestName">
        <source>Test connection</source>
        <translation>Verbindung testen</translation>
    </message>
    <message id="DirectoryTestResult">
        <source>Test result</source>
        <translation>Testergebnis</translation>
    </message>
    <message id="DirectoryTesting">
        <source>Testing the connection</source>
        <translation>Die Verbindung wird getestet</translation>
    </message>
    <message id="DirectoryTestingUri">
        <source>Testing the connection to %1…</source>
        <translation>Die Verbindung zu %1 wird getestet …</translation>
    </message>
    <message id="DirectoryUri">
        <source>Server address</source>
        <translation>Serveradresse</translation>
    </message>
    <message id="DirectoryUriLabel">
        <source>&amp;Server:</source>
        <translation>&amp;Server:</translation>
    </message>
</context>
</TS>
