<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="DirectoryBase">
        <source>Base DN</source>
        <translation>Base DN</translation>
    </message>
    <message id="DirectoryBaseLabel">
        <source>&amp;Base DN:</source>
        <translation>&amp;Base DN:</translation>
    </message>
    <message id="DirectoryBind">
        <source>Bind DN (empty: anonymous)</source>
        <translation>Bind DN (empty: anonymous)</translation>
    </message>
    <message id="DirectoryBindLabel">
        <source>B&amp;ind DN:</source>
        <translation>B&amp;ind DN:</translation>
    </message>
    <message id="DirectoryCaDialog">
        <source>CA certificate</source>
        <translation>CA certificate</translation>
    </message>
    <message id="DirectoryCaFile">
        <source>CA certificate file</source>
        <translation>CA certificate file</translation>
    </message>
    <message id="DirectoryCaFileLabel">
        <source>C&amp;A file:</source>
        <translation>C&amp;A file:</translation>
    </message>
    <message id="DirectoryChooseCa">
        <source>Choose…</source>
        <translation>Choose…</translation>
    </message>
    <message id="DirectoryChooseCaName">
        <source>Choose the CA certificate file</source>
        <translation>Choose the CA certificate file</translation>
    </message>
    <message id="DirectoryCompanyAttribute">
        <source>Company attribute</source>
        <translation>Company attribute</translation>
    </message>
    <message id="DirectoryCompanyAttributeLabel">
        <source>C&amp;ompany attribute:</source>
        <translation>C&amp;ompany attribute:</translation>
    </message>
    <message id="DirectoryGroupTitle">
        <source>Company directory</source>
        <translation>Company directory</translation>
    </message>
    <message id="DirectoryNameAttribute">
        <source>Name attribute</source>
        <translation>Name attribute</translation>
    </message>
    <message id="DirectoryNameAttributeLabel">
        <source>&amp;Name attribute:</source>
        <translation>&amp;Name attribute:</translation>
    </message>
    <message id="DirectoryNoTls">
        <source>None (only for ldap:// on a trusted network)</source>
        <translation>None (only for ldap:// on a trusted network)</translation>
    </message>
    <message id="DirectoryPassword">
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message id="DirectoryPasswordLabel">
        <source>&amp;Password:</source>
        <translation>&amp;Password:</translation>
    </message>
    <message id="DirectoryPasswordNotSaved">
        <source>The password could not be saved in the keyring: %1</source>
        <translation>The password could not be saved in the keyring: %1</translation>
    </message>
    <message id="DirectoryPhoneAttributes">
        <source>Phone attributes (comma-separated)</source>
        <translation>Phone attributes (comma-separated)</translation>
    </message>
    <message id="DirectoryPhoneAttributesLabel">
        <source>P&amp;hone attributes:</source>
        <translation>P&amp;hone attributes:</translation>
    </message>
    <message id="DirectorySecurity">
        <source>Security</source>
        <translation>Security</translation>
    </message>
    <message id="DirectorySecurityLabel">
        <source>Se&amp;curity:</source>
        <translation>Se&amp;curity:</translation>
    </message>
    <message id="DirectoryStartTls">
        <source>StartTLS (ldaps:// always uses TLS)</source>
        <translation>StartTLS (ldaps:// always uses TLS)</translation>
    </message>
    <message id="DirectoryTest">
        <source>&amp;Test connection</source>
        <translation>&amp;Test connection</translation>
    </message>
    <message id="DirectoryTestName">
        <source>Test connection</source>
        <translation>Test connection</translation>
    </message>
    <message id="DirectoryTestResult">
        <source>Test result</source>
        <translation>Test result</translation>
    </message>
    <message id="DirectoryTesting">
        <source>Testing the connection</source>
        <translation>Testing the connection</translation>
    </message>
    <message id="DirectoryTestingUri">
        <source>Testing the connection to %1…</source>
        <translation>Testing the connection to %1…</translation>
    </message>
    <message id="DirectoryUri">
        <source>Server address</source>
        <translation>Server address</translation>
    </message>
    <message id="DirectoryUriLabel">
        <source>&amp;Server:</source>
        <translation>&amp;Server:</translation>
    </message>
</context>
</TS>
