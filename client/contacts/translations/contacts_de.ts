<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name></name>
    <message id="DirectoryBadUri">
        <source>"%1" is not a directory address (ldap://host or ldaps://host).</source>
        <translation>„%1“ ist keine Verzeichnisadresse (ldap://Rechner oder ldaps://Rechner).</translation>
    </message>
    <message id="DirectoryBindRefused">
        <source>The company directory %1 refused the login: check the bind DN and the password.</source>
        <translation>Das Firmenverzeichnis %1 hat die Anmeldung abgelehnt: Bitte Bind-DN und Passwort prüfen.</translation>
    </message>
    <message id="DirectoryEmptyBase">
        <source>No base DN is set for the company directory %1.</source>
        <translation>Für das Firmenverzeichnis %1 ist kein Basis-DN eingestellt.</translation>
    </message>
    <message id="DirectoryNoSuchBase">
        <source>The base DN does not exist in the company directory %1.</source>
        <translation>Den Basis-DN gibt es im Firmenverzeichnis %1 nicht.</translation>
    </message>
    <message id="DirectoryNotConfigured">
        <source>No company directory is set.</source>
        <translation>Es ist kein Firmenverzeichnis eingestellt.</translation>
    </message>
    <message id="DirectoryOk">
        <source>The company directory %1 answers; the base DN was found.</source>
        <translation>Das Firmenverzeichnis %1 antwortet; der Basis-DN wurde gefunden.</translation>
    </message>
    <message id="DirectoryOther">
        <source>The company directory %1 answered with an error.</source>
        <translation>Das Firmenverzeichnis %1 hat mit einem Fehler geantwortet.</translation>
    </message>
    <message id="DirectoryTimeout">
        <source>The company directory %1 did not answer in time.</source>
        <translation>Das Firmenverzeichnis %1 hat nicht rechtzeitig geantwortet.</translation>
    </message>
    <message id="DirectoryTls">
        <source>The secure connection to the company directory %1 failed: its certificate is not trusted or it offers no TLS.</source>
        <translation>Die sichere Verbindung zum Firmenverzeichnis %1 ist fehlgeschlagen: Seinem Zertifikat wird nicht vertraut oder es bietet kein TLS an.</translation>
    </message>
    <message id="DirectoryUnreachable">
        <source>The company directory %1 cannot be reached.</source>
        <translation>Das Firmenverzeichnis %1 ist nicht erreichbar.</translation>
    </message>
</context>
</TS>
