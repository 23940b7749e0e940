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
    <message id="ListDragFetching">
        <source>Fetching the files to drag: %1 of %2 here. Drag the rows again once they are here.</source>
        <translation>Die Dateien zum Ziehen werden geladen: %1 von %2 sind da. Die Zeilen bitte noch einmal ziehen, sobald sie da sind.</translation>
    </message>
    <message id="ListDragFilesReady">
        <source>The files are here and can be dragged now.</source>
        <translation>Die Dateien sind da und können jetzt gezogen werden.</translation>
    </message>
    <message id="ListFileSaved">
        <source>Saved as %1</source>
        <translation>Gesichert als %1</translation>
    </message>
    <message id="ListNoAddressCard">
        <source>The address card of this entry cannot be found.</source>
        <translation>Die Adresskarte dieses Eintrags wurde nicht gefunden.</translation>
    </message>
    <message id="ListOperationsCancel">
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message id="ListOperationsProgress">
        <source>Progress of the list actions</source>
        <translation>Fortschritt der Listenaktionen</translation>
    </message>
    <message id="ListOperationsWaiting">
        <source>Waiting for the connection to the phone system. Pending actions: %1</source>
        <translation>Warten auf die Verbindung zur Telefonanlage. Ausstehende Aktionen: %1</translation>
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
    <message id="PreviewPlay">
        <source>Play</source>
        <translation>Abspielen</translation>
    </message>
    <message id="PreviewPosition">
        <source>Position</source>
        <translation>Position</translation>
    </message>
    <message id="PreviewZoomIn">
        <source>Zoom In</source>
        <translation>Vergrößern</translation>
    </message>
    <message id="PreviewZoomOut">
        <source>Zoom Out</source>
        <translation>Verkleinern</translation>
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
    <message id="StatisticsUnavailable">
        <source>The charts cannot be drawn: %1</source>
        <translation>Die Diagramme können nicht gezeichnet werden: %1</translation>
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
    <message id="ExportList">
        <source>Export List…</source>
        <translation>Liste exportieren …</translation>
    </message>
    <message id="ExportCharts">
        <source>Save Charts as PNG…</source>
        <translation>Diagramme als PNG sichern …</translation>
    </message>
    <message id="ListMenuFile">
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message id="ListCloseWindow">
        <source>Close Window</source>
        <translation>Fenster schließen</translation>
    </message>
    <message id="Export">
        <source>Export</source>
        <translation>Exportieren</translation>
    </message>
    <message id="ExportCsvFilter">
        <source>CSV files (*.csv)</source>
        <translation>CSV-Dateien (*.csv)</translation>
    </message>
    <message id="ExportPngFilter">
        <source>PNG images (*.png)</source>
        <translation>PNG-Bilder (*.png)</translation>
    </message>
    <message id="ExportProgress">
        <source>Exporting %1 entries…</source>
        <translation>%1 Einträge werden exportiert …</translation>
    </message>
    <message id="ExportFailed">
        <source>The list could not be exported to %1: %2</source>
        <translation>Die Liste konnte nicht nach %1 exportiert werden: %2</translation>
    </message>
    <message id="ExportNotWritten">
        <source>the file could not be written</source>
        <translation>die Datei konnte nicht geschrieben werden</translation>
    </message>
    <message id="ExportCallIncoming">
        <source>Incoming</source>
        <translation>Eingehend</translation>
    </message>
    <message id="ExportCallOutgoing">
        <source>Outgoing</source>
        <translation>Ausgehend</translation>
    </message>
    <message id="ExportCallMissed">
        <source>Missed</source>
        <translation>Verpasst</translation>
    </message>
    <message id="ListColumnType">
        <source>Type</source>
        <translation>Art</translation>
    </message>
    <message id="ExportCancel">
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
</TS>
