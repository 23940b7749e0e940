<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name></name>
    <message id="AddToAddressBook">
        <source>Add to Address Book</source>
        <translation>Zum Adressbuch hinzufügen</translation>
    </message>
    <message id="AddressBook">
        <source>Address Book</source>
        <translation>Adressbuch</translation>
    </message>
    <message id="AllCalls">
        <source>Calls</source>
        <translation>Anrufe</translation>
    </message>
    <message id="AllFax">
        <source>Faxes</source>
        <translation>Faxe</translation>
    </message>
    <message id="AllVoiceMail">
        <source>Voicemail</source>
        <translation>Voicemail</translation>
    </message>
    <message id="CallBack">
        <source>Call Back</source>
        <translation>Zurückrufen</translation>
    </message>
    <message id="Delete">
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message id="DeleteEntry">
        <source>Delete Entry</source>
        <translation>Eintrag löschen</translation>
    </message>
    <message id="DeleteSelection">
        <source>Delete Selection</source>
        <translation>Auswahl löschen</translation>
    </message>
    <message id="Detail">
        <source>Show Details</source>
        <translation>Details anzeigen</translation>
    </message>
    <message id="Dial">
        <source>Call Back</source>
        <translation>Zurückrufen</translation>
    </message>
    <message id="IncomingCalls">
        <source>Incoming</source>
        <translation>Eingehend</translation>
    </message>
    <message id="ListAddToAddressBookFailed">
        <source>The caller could not be added to the address book.</source>
        <translation>Der Anrufer konnte nicht zum Adressbuch hinzugefügt werden.</translation>
    </message>
    <message id="ListDragNoFiles">
        <source>The files could not be fetched from the phone system.</source>
        <translation>Die Dateien konnten nicht von der Telefonanlage geladen werden.</translation>
    </message>
    <message id="ListDragRefused">
        <source>The files cannot be dragged while entries are being deleted or fetched. Try again in a moment.</source>
        <translation>Die Dateien können nicht gezogen werden, solange Einträge gelöscht oder geladen werden. Bitte gleich noch einmal versuchen.</translation>
    </message>
    <message id="ListFileSaved">
        <source>Saved as %1</source>
        <translation>Gesichert als %1</translation>
    </message>
    <message id="ListNoAddressCard">
        <source>The address card of this entry cannot be found.</source>
        <translation>Die Adresskarte dieses Eintrags wurde nicht gefunden.</translation>
    </message>
    <message id="ListPdfFilter">
        <source>PDF documents (*.pdf)</source>
        <translation>PDF-Dokumente (*.pdf)</translation>
    </message>
    <message id="ListSearch">
        <source>Search</source>
        <translation>Suchen</translation>
    </message>
    <message id="ListSearchName">
        <source>Search the list</source>
        <translation>Liste durchsuchen</translation>
    </message>
    <message id="ListSourceListName">
        <source>Lists</source>
        <translation>Listen</translation>
    </message>
    <message id="ListStateFax">
        <source>Fax</source>
        <translation>Fax</translation>
    </message>
    <message id="ListStateIncoming">
        <source>Incoming call</source>
        <translation>Eingehender Anruf</translation>
    </message>
    <message id="ListStateMissedIncoming">
        <source>Missed call</source>
        <translation>Verpasster Anruf</translation>
    </message>
    <message id="ListStateMissedOutgoing">
        <source>Outgoing call, not answered</source>
        <translation>Ausgehender Anruf, nicht angenommen</translation>
    </message>
    <message id="ListStateOutgoing">
        <source>Outgoing call</source>
        <translation>Ausgehender Anruf</translation>
    </message>
    <message id="ListStateVoicemail">
        <source>Voicemail</source>
        <translation>Voicemail</translation>
    </message>
    <message id="ListWaveFilter">
        <source>WAV recordings (*.wav)</source>
        <translation>WAV-Aufnahmen (*.wav)</translation>
    </message>
    <message id="LoadMore">
        <source>Load More</source>
        <translation>Mehr laden</translation>
    </message>
    <message id="MissedCalls">
        <source>Missed</source>
        <translation>Verpasst</translation>
    </message>
    <message id="NewFax">
        <source>New</source>
        <translation>Neu</translation>
    </message>
    <message id="NewVoice">
        <source>New</source>
        <translation>Neu</translation>
    </message>
    <message id="OldFax">
        <source>Old</source>
        <translation>Alt</translation>
    </message>
    <message id="OldVoice">
        <source>Old</source>
        <translation>Alt</translation>
    </message>
    <message id="OpenAddressBook">
        <source>Open Address Card</source>
        <translation>Adresskarte öffnen</translation>
    </message>
    <message id="OutgoingCalls">
        <source>Outgoing</source>
        <translation>Ausgehend</translation>
    </message>
    <message id="PreviewCannotPlay">
        <source>This recording cannot be played here.</source>
        <translation>Diese Aufnahme kann hier nicht abgespielt werden.</translation>
    </message>
    <message id="PreviewCannotShow">
        <source>This document cannot be shown here.</source>
        <translation>Dieses Dokument kann hier nicht angezeigt werden.</translation>
    </message>
    <message id="PreviewFitWidth">
        <source>Fit Width</source>
        <translation>Breite anpassen</translation>
    </message>
    <message id="PreviewOpenDefault">
        <source>Open in Default Application</source>
        <translation>Im Standardprogramm öffnen</translation>
    </message>
    <message id="PreviewPageOf">
        <source>Page %1 of %2</source>
        <translation>Seite %1 von %2</translation>
    </message>
    <message id="PreviewTitle">
        <source>Preview</source>
        <translation>Vorschau</translation>
    </message>
    <message id="PrivateFax">
        <source>Private</source>
        <translation>Privat</translation>
    </message>
    <message id="PrivateVoice">
        <source>Private</source>
        <translation>Privat</translation>
    </message>
    <message id="Refresh">
        <source>Refresh</source>
        <translation>Aktualisieren</translation>
    </message>
    <message id="RootItem">
        <source>Lists</source>
        <translation>Listen</translation>
    </message>
    <message id="Save">
        <source>Save…</source>
        <translation>Sichern…</translation>
    </message>
    <message id="SentFax">
        <source>Sent</source>
        <translation>Gesendet</translation>
    </message>
    <message id="Show">
        <source>Show</source>
        <translation>Anzeigen</translation>
    </message>
    <message id="Statistics">
        <source>Statistics</source>
        <translation>Statistik</translation>
    </message>
    <message id="StatisticsAnswered">
        <source>Answered</source>
        <translation>Angenommen</translation>
    </message>
    <message id="StatisticsBusiestHours">
        <source>Calls by hour of the day</source>
        <translation>Anrufe nach Tageszeit</translation>
    </message>
    <message id="StatisticsCalls">
        <source>Calls</source>
        <translation>Anrufe</translation>
    </message>
    <message id="StatisticsMissed">
        <source>Missed</source>
        <translation>Verpasst</translation>
    </message>
    <message id="StatisticsOutgoing">
        <source>Outgoing</source>
        <translation>Ausgehend</translation>
    </message>
    <message id="StatisticsPerDay">
        <source>Calls per day</source>
        <translation>Anrufe pro Tag</translation>
    </message>
    <message id="Telefon">
        <source>Phone</source>
        <translation>Telefon</translation>
    </message>
    <message id="Today">
        <source>Today</source>
        <translation>Heute</translation>
    </message>
    <message id="TransmissionError">
        <source>The phone system did not accept the request or could not be reached.</source>
        <translation>Die Telefonanlage hat die Anfrage nicht angenommen oder war nicht erreichbar.</translation>
    </message>
    <message id="Yesterday">
        <source>Yesterday</source>
        <translation>Gestern</translation>
    </message>
    <message id="YES">
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message id="NO">
        <source>No</source>
        <translation>Nein</translation>
    </message>
    <message id="ListColumnTime">
        <source>Time</source>
        <translation>Zeit</translation>
    </message>
    <message id="ListColumnName">
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message id="ListColumnNumber">
        <source>Number</source>
        <translation>Nummer</translation>
    </message>
    <message id="ListColumnLine">
        <source>Line</source>
        <translation>Leitung</translation>
    </message>
    <message id="ListColumnDuration">
        <source>Duration</source>
        <translation>Dauer</translation>
    </message>
    <message id="ListColumnCaller">
        <source>Caller</source>
        <translation>Anrufer</translation>
    </message>
    <message id="ListColumnMailbox">
        <source>Mailbox</source>
        <translation>Mailbox</translation>
    </message>
    <message id="ListColumnFolder">
        <source>Folder</source>
        <translation>Ordner</translation>
    </message>
    <message id="ListColumnComplete">
        <source>Complete</source>
        <translation>Vollständig</translation>
    </message>
</context>
</TS>
