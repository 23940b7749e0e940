<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name></name>
    <message id="Prepare data...">
        <source>Prepare data...</source>
        <translation>Daten werden vorbereitet...</translation>
    </message>
    <message id="Unable to open print file - %s">
        <source>Unable to open print file - %s</source>
        <translation>Druckdatei kann nicht geöffnet werden - %s</translation>
    </message>
    <message id="Unable to read print file - %s">
        <source>Unable to read print file - %s</source>
        <translation>Druckdatei kann nicht gelesen werden - %s</translation>
    </message>
    <message id="Unable to create fax file - %s">
        <source>Unable to create fax file - %s</source>
        <translation>Faxdatei kann nicht angelegt werden - %s</translation>
    </message>
    <message id="Unable to chmod fax file - %s">
        <source>Unable to chmod fax file - %s</source>
        <translation>Zugriffsrechte der Faxdatei können nicht gesetzt werden - %s</translation>
    </message>
    <message id="Unable to create fax folder - %s">
        <source>Unable to create fax folder - %s</source>
        <translation>Faxordner kann nicht angelegt werden - %s</translation>
    </message>
    <message id="Unknown user - %s">
        <source>Unknown user - %s</source>
        <translation>Unbekannter Benutzer - %s</translation>
    </message>
    <message id="Faxes are not sent for %s">
        <source>Faxes are not sent for %s</source>
        <translation>Für %s werden keine Faxe gesendet</translation>
    </message>
    <message id="Cannot act for user %s">
        <source>Cannot act for user %s</source>
        <translation>Aufträge von %s können nicht bearbeitet werden</translation>
    </message>
    <message id="Unable to switch to user %s - %s">
        <source>Unable to switch to user %s - %s</source>
        <translation>Wechsel zum Benutzer %s nicht möglich - %s</translation>
    </message>
    <message id="Invalid printer name - %s">
        <source>Invalid printer name - %s</source>
        <translation>Ungültiger Druckername - %s</translation>
    </message>
    <message id="Fax file: %s">
        <source>Fax file: %s</source>
        <translation>Faxdatei: %s</translation>
    </message>
    <message id="Document from %s">
        <source>Document from %s</source>
        <translation>Dokument aus %s</translation>
    </message>
    <message id="Unable to start the fax job - %s">
        <source>Unable to start the fax job - %s</source>
        <translation>Faxauftrag kann nicht gestartet werden - %s</translation>
    </message>
    <message id="setup Notification Center">
        <source>setup Notification Center</source>
        <translation>Benachrichtigungen werden eingerichtet</translation>
    </message>
    <message id="Connecting to Server.">
        <source>Connecting to Server.</source>
        <translation>Verbindung zum Server wird hergestellt.</translation>
    </message>
    <message id="Setup KVConnection.">
        <source>Setup KVConnection.</source>
        <translation>KVConnection wird eingerichtet.</translation>
    </message>
    <message id="Timeout setting up KVConnection.">
        <source>Timeout setting up KVConnection.</source>
        <translation>Zeitüberschreitung beim Einrichten der KVConnection.</translation>
    </message>
    <message id="No Connection to Server.">
        <source>No Connection to Server.</source>
        <translation>Keine Verbindung zum Server.</translation>
    </message>
    <message id="Fax state: %d">
        <source>Fax state: %d</source>
        <translation>Faxstatus: %d</translation>
    </message>
    <message id="Sending Fax.">
        <source>Sending Fax.</source>
        <translation>Fax wird gesendet.</translation>
    </message>
    <message id="Connection to the agent lost.">
        <source>Connection to the agent lost.</source>
        <translation>Verbindung zum Agenten verloren.</translation>
    </message>
</context>
</TS>
