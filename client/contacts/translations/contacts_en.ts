<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="DirectoryBadUri">
        <source>"%1" is not a directory address (ldap://host or ldaps://host).</source>
        <translation>"%1" is not a directory address (ldap://host or ldaps://host).</translation>
    </message>
    <message id="DirectoryBindRefused">
        <source>The company directory %1 refused the login: check the bind DN and the password.</source>
        <translation>The company directory %1 refused the login: check the bind DN and the password.</translation>
    </message>
    <message id="DirectoryEmptyBase">
        <source>No base DN is set for the company directory %1.</source>
        <translation>No base DN is set for the company directory %1.</translation>
    </message>
    <message id="DirectoryNoSuchBase">
        <source>The base DN does not exist in the company directory %1.</source>
        <translation>The base DN does not exist in the company directory %1.</translation>
    </message>
    <message id="DirectoryNotConfigured">
        <source>No company directory is set.</source>
        <translation>No company directory is set.</translation>
    </message>
    <message id="DirectoryOk">
        <source>The company directory %1 answers; the base DN was found.</source>
        <translation>The company directory %1 answers; the base DN was found.</translation>
    </message>
    <message id="DirectoryOther">
        <source>The company directory %1 answered with an error.</source>
        <translation>The company directory %1 answered with an error.</translation>
    </message>
    <message id="DirectoryTimeout">
        <source>The company directory %1 did not answer in time.</source>
        <translation>The company directory %1 did not answer in time.</translation>
    </message>
    <message id="DirectoryTls">
        <source>The secure connection to the company directory %1 failed: its certificate is not trusted or it offers no TLS.</source>
        <translation>The secure connection to the company directory %1 failed: its certificate is not trusted or it offers no TLS.</translation>
    </message>
    <message id="DirectoryUnreachable">
        <source>The company directory %1 cannot be reached.</source>
        <translation>The company directory %1 cannot be reached.</translation>
    </message>
</context>
</TS>
