<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name></name>
    <message id="to">
        <source>to</source>
        <translation>an</translation>
    </message>
    <message id="from">
        <source>from</source>
        <translation>von</translation>
    </message>
    <message id="Recall">
        <source>Call Back</source>
        <translation>Zurückrufen</translation>
    </message>
    <message id="Hangup">
        <source>Hang Up</source>
        <translation>Auflegen</translation>
    </message>
    <message id="Reject">
        <source>Reject</source>
        <translation>Abweisen</translation>
    </message>
    <message id="Repeat">
        <source>Redial</source>
        <translation>Wahlwiederholung</translation>
    </message>
    <message id="OpenAddressBook">
        <source>Open Address Card</source>
        <translation>Adresskarte öffnen</translation>
    </message>
    <message id="AddToAddressBook">
        <source>Add to Address Book</source>
        <translation>Zum Adressbuch hinzufügen</translation>
    </message>
    <message id="IncomingCallEvent">
        <source>Incoming Call</source>
        <translation>Eingehender Anruf</translation>
    </message>
    <message id="IncomingCallEventP">
        <source>Incoming Calls</source>
        <translation>Eingehende Anrufe</translation>
    </message>
    <message id="OutgoingCallEvent">
        <source>Outgoing Call</source>
        <translation>Ausgehender Anruf</translation>
    </message>
    <message id="OutgoingCallEventP">
        <source>Outgoing Calls</source>
        <translation>Ausgehende Anrufe</translation>
    </message>
    <message id="MissedCall">
        <source>Missed Call</source>
        <translation>Verpasster Anruf</translation>
    </message>
    <message id="MissedCallP">
        <source>Missed Calls</source>
        <translation>Verpasste Anrufe</translation>
    </message>
    <message id="CallConnected">
        <source>Connected</source>
        <translation>Verbunden</translation>
    </message>
    <message id="CallEnded">
        <source>Call Ended</source>
        <translation>Anruf beendet</translation>
    </message>
    <message id="UnknownCaller">
        <source>Unknown Caller</source>
        <translation>Unbekannter Anrufer</translation>
    </message>
    <message id="MessageTitel">
        <source>Message</source>
        <translation>Mitteilung</translation>
    </message>
    <message id="DirectoryEntryAttribute">
        <source>Attribute</source>
        <translation>Attribut</translation>
    </message>
    <message id="DirectoryEntryClose">
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message id="DirectoryEntryTable">
        <source>Directory entry</source>
        <translation>Verzeichniseintrag</translation>
    </message>
    <message id="DirectoryEntryTitle">
        <source>%1 – company directory</source>
        <translation>%1 – Firmenverzeichnis</translation>
    </message>
    <message id="DirectoryEntryValue">
        <source>Value</source>
        <translation>Wert</translation>
    </message>
</context>
</TS>
