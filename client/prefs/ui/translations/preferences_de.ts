<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name></name>
    <message id="Account">
        <source>Account</source>
        <translation>Konto</translation>
    </message>
    <message id="General">
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message id="PrefsAbout">
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message id="PrefsPasswordNotSaved">
        <source>The password could not be saved in the keyring: %1</source>
        <translation>Das Passwort konnte nicht im Schlüsselbund gespeichert werden: %1</translation>
    </message>
    <message id="PrefsAboutPageName">
        <source>About the program</source>
        <translation>Über das Programm</translation>
    </message>
    <message id="PrefsAccountNextLogin">
        <source>The changed account is used from the next login on.</source>
        <translation>Die geänderten Zugangsdaten gelten ab der nächsten Anmeldung.</translation>
    </message>
    <message id="PrefsAutoStart">
        <source>&amp;Start with the desktop session</source>
        <translation>Beim Anmelden &amp;starten</translation>
    </message>
    <message id="PrefsClose">
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message id="PrefsEntries" numerus="yes">
        <source>%n entries</source>
        <translation>
            <numerusform>%n Eintrag</numerusform>
            <numerusform>%n Einträge</numerusform>
        </translation>
    </message>
    <message id="PrefsEventColumnClose">
        <source>Close automatically</source>
        <translation>Automatisch schließen</translation>
    </message>
    <message id="PrefsEventColumnName">
        <source>Event</source>
        <translation>Ereignis</translation>
    </message>
    <message id="PrefsEventColumnShow">
        <source>Show</source>
        <translation>Anzeigen</translation>
    </message>
    <message id="PrefsEvents">
        <source>Events</source>
        <translation>Ereignisse</translation>
    </message>
    <message id="PrefsEventsIntro">
        <source>Choose which events the client shows, and which of its messages close by themselves.</source>
        <translation>Wählen Sie, welche Ereignisse der Client anzeigt und welche seiner Meldungen sich von selbst schließen.</translation>
    </message>
    <message id="PrefsEventsTableName">
        <source>Event settings</source>
        <translation>Einstellungen der Ereignisse</translation>
    </message>
    <message id="PrefsFetchCount">
        <source>&amp;Fetch at a time:</source>
        <translation>Auf einmal &amp;laden:</translation>
    </message>
    <message id="PrefsHotKey">
        <source>&amp;Hot key for the call window:</source>
        <translation>&amp;Tastenkürzel für das Anruffenster:</translation>
    </message>
    <message id="PrefsHotKeyClear">
        <source>Clear</source>
        <translation>Löschen</translation>
    </message>
    <message id="PrefsHotKeyCommandName">
        <source>Command for the desktop's keyboard settings</source>
        <translation>Befehl für die Tastatureinstellungen der Arbeitsumgebung</translation>
    </message>
    <message id="PrefsHotKeyCopy">
        <source>&amp;Copy Command</source>
        <translation>Befehl &amp;kopieren</translation>
    </message>
    <message id="PrefsHotKeyDesktopBinding">
        <source>This desktop does not let programs set global keys. To open the call window with a key, assign this command to it in the desktop's keyboard settings:</source>
        <translation>Diese Arbeitsumgebung lässt Programme keine globalen Tastenkürzel setzen. Um das Anruffenster mit einer Taste zu öffnen, legen Sie diesen Befehl in den Tastatureinstellungen der Arbeitsumgebung auf die Taste:</translation>
    </message>
    <message id="PrefsHotKeyHint">
        <source>Click the field and press the key combination. The call window opens with it from any program.</source>
        <translation>Klicken Sie in das Feld und drücken Sie die Tastenkombination. Damit öffnet sich das Anruffenster aus jedem Programm.</translation>
    </message>
    <message id="PrefsHotKeyPlaceholder">
        <source>Press the keys</source>
        <translation>Tasten drücken</translation>
    </message>
    <message id="PrefsHotKeyTaken">
        <source>%1 is already used by another program. Choose another key.</source>
        <translation>%1 wird schon von einem anderen Programm verwendet. Wählen Sie eine andere Taste.</translation>
    </message>
    <message id="PrefsHotKeyUnavailable">
        <source>The keyboard has no key for %1. Choose another key.</source>
        <translation>Die Tastatur hat keine Taste für %1. Wählen Sie eine andere Taste.</translation>
    </message>
    <message id="PrefsKeepForEver">
        <source>For ever</source>
        <translation>Für immer</translation>
    </message>
    <message id="PrefsMinutes" numerus="yes">
        <source>%n Minutes</source>
        <translation>
            <numerusform>%n Minute</numerusform>
            <numerusform>%n Minuten</numerusform>
        </translation>
    </message>
    <message id="PrefsMonths" numerus="yes">
        <source>%n months</source>
        <translation>
            <numerusform>%n Monat</numerusform>
            <numerusform>%n Monate</numerusform>
        </translation>
    </message>
    <message id="PrefsPaneListName">
        <source>Sections</source>
        <translation>Bereiche</translation>
    </message>
    <message id="PrefsPassword">
        <source>&amp;Password:</source>
        <translation>&amp;Passwort:</translation>
    </message>
    <message id="PrefsPasswordNeedsUser">
        <source>Enter the user name first</source>
        <translation>Zuerst den Benutzernamen eingeben</translation>
    </message>
    <message id="PrefsRefresh">
        <source>Refresh</source>
        <translation>Aktualisierung</translation>
    </message>
    <message id="PrefsRefreshInterval">
        <source>&amp;Refresh every:</source>
        <translation>&amp;Aktualisieren alle:</translation>
    </message>
    <message id="PrefsRefreshIntro">
        <source>The client asks the phone system for new calls, voicemails and faxes at regular times and keeps them on this computer.</source>
        <translation>Der Client fragt die Telefonanlage regelmäßig nach neuen Anrufen, Sprachnachrichten und Faxen und bewahrt sie auf diesem Computer auf.</translation>
    </message>
    <message id="PrefsSecureConnection">
        <source>S&amp;ecure connection (encrypted)</source>
        <translation>&amp;Verschlüsselte Verbindung</translation>
    </message>
    <message id="PrefsServerName">
        <source>&amp;Server:</source>
        <translation>&amp;Server:</translation>
    </message>
    <message id="PrefsServerPort">
        <source>P&amp;ort:</source>
        <translation>P&amp;ort:</translation>
    </message>
    <message id="PrefsServerPortStandard">
        <source>Standard (%1)</source>
        <translation>Standard (%1)</translation>
    </message>
    <message id="PrefsStorePeriod">
        <source>&amp;Keep entries:</source>
        <translation>Einträge auf&amp;bewahren:</translation>
    </message>
    <message id="PrefsUserName">
        <source>&amp;User name:</source>
        <translation>&amp;Benutzername:</translation>
    </message>
    <message id="PrefsWindowTitle">
        <source>Preferences</source>
        <translation>Einstellungen</translation>
    </message>
    <message id="PrefsAddressBooks">
        <source>Address Books</source>
        <translation>Adressbücher</translation>
    </message>
    <message id="PrefsAddressBooksIntro">
        <source>Callers and number suggestions come from these address books.</source>
        <translation>Anrufer und Nummernvorschläge kommen aus diesen Adressbüchern.</translation>
    </message>
    <message id="PrefsVCardFolder">
        <source>vCard folder</source>
        <translation>vCard-Ordner</translation>
    </message>
    <message id="PrefsVCardFolderHint">
        <source>One folder per address book, one .vcf file per person.</source>
        <translation>Je Adressbuch ein Ordner, je Person eine .vcf-Datei.</translation>
    </message>
    <message id="PrefsOpenFolder">
        <source>&amp;Open Folder</source>
        <translation>Ordner ö&amp;ffnen</translation>
    </message>
    <message id="PrefsDesktopBooks">
        <source>Desktop address books (GNOME Contacts, Evolution)</source>
        <translation>Adressbücher des Desktops (GNOME Kontakte, Evolution)</translation>
    </message>
    <message id="PrefsDesktopBooksConnecting">
        <source>Looking for the desktop&apos;s address books…</source>
        <translation>Die Adressbücher des Desktops werden gesucht …</translation>
    </message>
    <message id="PrefsDesktopBooksUnavailable">
        <source>Evolution Data Server is not available (%1). The desktop&apos;s address books are not read; the vCard folder still is.</source>
        <translation>Evolution Data Server ist nicht erreichbar (%1). Die Adressbücher des Desktops werden nicht gelesen, der vCard-Ordner weiterhin.</translation>
    </message>
    <message id="PrefsDesktopBooksNone">
        <source>The desktop has no address books.</source>
        <translation>Der Desktop hat keine Adressbücher.</translation>
    </message>
    <message id="PrefsDesktopBooksChoose">
        <source>Callers are looked up in the address books switched on:</source>
        <translation>Anrufer werden in den eingeschalteten Adressbüchern gesucht:</translation>
    </message>
    <message id="PrefsDesktopBookOffInRegistry">
        <source>%1 (switched off in the desktop&apos;s settings)</source>
        <translation>%1 (in den Einstellungen des Desktops ausgeschaltet)</translation>
    </message>
</context>
</TS>
