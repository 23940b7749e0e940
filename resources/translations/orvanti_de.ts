<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>Orvanti</name>
    <message id="NewCall">
        <source>New Call…</source>
        <translation>Neuer Anruf…</translation>
    </message>
    <message id="PrimaryPhone">
        <source>Phone: %1</source>
        <translation>Telefon: %1</translation>
    </message>
    <message id="SignalledPhonenumber">
        <source>Number: %1</source>
        <translation>Rufnummer: %1</translation>
    </message>
    <message id="Connect">
        <source>Connect</source>
        <translation>Verbinden</translation>
    </message>
    <message id="Connecting">
        <source>Connecting…</source>
        <translation>Verbinde…</translation>
    </message>
    <message id="Disconnect">
        <source>Disconnect</source>
        <translation>Trennen</translation>
    </message>
    <message id="Preferences">
        <source>Preferences…</source>
        <translation>Einstellungen…</translation>
    </message>
    <message id="QuitClient">
        <source>Quit Orvanti Client</source>
        <translation>Orvanti Client beenden</translation>
    </message>
    <message id="ListWindow">
        <source>Calls, Voicemail and Faxes…</source>
        <translation>Anrufe, Voicemail und Faxe…</translation>
    </message>
    <message id="Umleitungen">
        <source>Call Forwarding…</source>
        <translation>Umleitungen…</translation>
    </message>
    <message id="RecentCalls">
        <source>Recent Calls</source>
        <translation>Letzte Anrufe</translation>
    </message>
    <message id="DebugLog">
        <source>Debug Log</source>
        <translation>Debug-Protokoll</translation>
    </message>
    <message id="Deinstall">
        <source>Remove Orvanti Client…</source>
        <translation>Orvanti Client entfernen…</translation>
    </message>
    <message id="AppForMac">
        <source>%1</source>
        <translation>%1</translation>
    </message>
    <message id="Version">
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
    <message id="HumanReadableCopyright">
        <source>Telephony client for the Talimore phone system</source>
        <translation>Telefonie-Client für die Talimore-Telefonanlage</translation>
    </message>
    <message id="MissingAccount">
        <source>No account yet: enter the server and your user name in the preferences.</source>
        <translation>Noch kein Konto: Server und Benutzername in den Einstellungen eintragen.</translation>
    </message>
    <message id="WrongIdentificationEvent">
        <source>The phone system did not accept the account %1. Check user name and password.</source>
        <translation>Die Telefonanlage hat das Konto %1 nicht angenommen. Bitte Benutzername und Passwort prüfen.</translation>
    </message>
    <message id="KeychainError">
        <source>The password could not be read from the keyring (error %1). Unlock the keyring and connect again.</source>
        <translation>Das Passwort konnte nicht aus dem Schlüsselbund gelesen werden (Fehler %1). Bitte den Schlüsselbund entsperren und erneut verbinden.</translation>
    </message>
    <message id="ConnectionNetworkError">
        <source>The connection to the phone system was lost. Trying again…</source>
        <translation>Die Verbindung zur Telefonanlage wurde unterbrochen. Neuer Versuch läuft…</translation>
    </message>
    <message id="ConnectionGenericError">
        <source>The phone system reported an error. Trying again…</source>
        <translation>Die Telefonanlage meldet einen Fehler. Neuer Versuch läuft…</translation>
    </message>
    <message id="ConnectionDisconnectEvent">
        <source>Disconnected from the phone system.</source>
        <translation>Von der Telefonanlage getrennt.</translation>
    </message>
    <message id="ConnectionConnectEvent">
        <source>Connected to the phone system.</source>
        <translation>Mit der Telefonanlage verbunden.</translation>
    </message>
    <message id="FaxSuccessfulEvent">
        <source>The fax was sent.</source>
        <translation>Das Fax wurde gesendet.</translation>
    </message>
    <message id="FaxUnsuccessfulEvent">
        <source>The fax could not be sent.</source>
        <translation>Das Fax konnte nicht gesendet werden.</translation>
    </message>
    <message id="MissedIncomingCallEvent">
        <source>Missed call</source>
        <translation>Verpasster Anruf</translation>
    </message>
    <message id="ErrorEvent">
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message id="ConnectionNotReached">
        <source>The phone system could not be reached. Trying again…</source>
        <translation>Die Telefonanlage ist nicht erreichbar. Neuer Versuch läuft…</translation>
    </message>
    <message id="RequestNotSent">
        <source>The request could not be sent: there is no connection to the phone system.</source>
        <translation>Die Anfrage konnte nicht gesendet werden: Es besteht keine Verbindung zur Telefonanlage.</translation>
    </message>
    <message id="RequestNoAnswer">
        <source>The phone system did not answer.</source>
        <translation>Die Telefonanlage hat nicht geantwortet.</translation>
    </message>
    <message id="RequestRefused">
        <source>The phone system refused the request: %1 (%2).</source>
        <translation>Die Telefonanlage hat die Anfrage abgelehnt: %1 (%2).</translation>
    </message>
    <message id="RequestServerError">
        <source>The phone system answered with error %1.</source>
        <translation>Die Telefonanlage hat mit Fehler %1 geantwortet.</translation>
    </message>
    <message id="LoginTimedOut">
        <source>The phone system could not be reached in time.</source>
        <translation>Die Telefonanlage war nicht rechtzeitig erreichbar.</translation>
    </message>
    <message id="AgentLost">
        <source>The connection to the background agent was lost.</source>
        <translation>Die Verbindung zum Hintergrunddienst wurde unterbrochen.</translation>
    </message>
</context>
</TS>
