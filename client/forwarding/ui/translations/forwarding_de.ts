<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name></name>
    <message id="RedirectAlways">
        <source>&amp;Always</source>
        <translation>&amp;Immer</translation>
    </message>
    <message id="RedirectApply">
        <source>A&amp;pply</source>
        <translation>Überne&amp;hmen</translation>
    </message>
    <message id="RedirectBusy">
        <source>When &amp;Busy</source>
        <translation>Bei &amp;Besetzt</translation>
    </message>
    <message id="RedirectCancel">
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message id="RedirectColumnActive">
        <source>Active</source>
        <translation>Aktiv</translation>
    </message>
    <message id="RedirectColumnNumber">
        <source>Your number</source>
        <translation>Ihre Rufnummer</translation>
    </message>
    <message id="RedirectColumnPhoneNumber">
        <source>Forward to number</source>
        <translation>Ziel-Rufnummer</translation>
    </message>
    <message id="RedirectColumnTimeout">
        <source>Time-out</source>
        <translation>Zeit</translation>
    </message>
    <message id="RedirectColumnVoicebox">
        <source>Forward to voicemail</source>
        <translation>Ziel-Mailbox</translation>
    </message>
    <message id="RedirectConnectionLost">
        <source>The connection to the phone system was lost. The call forwarding can be changed again after the next login.</source>
        <translation>Die Verbindung zur Telefonanlage wurde unterbrochen. Die Umleitungen können nach der nächsten Anmeldung wieder geändert werden.</translation>
    </message>
    <message id="RedirectConnectionLostUnsaved">
        <source>The connection to the phone system was lost. Your changes to the call forwarding could not be saved.</source>
        <translation>Die Verbindung zur Telefonanlage wurde unterbrochen. Ihre Änderungen an den Umleitungen konnten nicht gespeichert werden.</translation>
    </message>
    <message id="RedirectDontSave">
        <source>Do&amp;n't Save</source>
        <translation>&amp;Nicht speichern</translation>
    </message>
    <message id="RedirectErrorCode">
        <source>error %1</source>
        <translation>Fehler %1</translation>
    </message>
    <message id="RedirectLoadFailed">
        <source>The forwarding rules could not be loaded: %1.</source>
        <translation>Die Umleitungen konnten nicht geladen werden: %1.</translation>
    </message>
    <message id="RedirectLoading">
        <source>Loading the forwarding rules…</source>
        <translation>Die Umleitungen werden geladen …</translation>
    </message>
    <message id="RedirectNoAnswer">
        <source>the phone system did not answer in time</source>
        <translation>die Telefonanlage hat nicht rechtzeitig geantwortet</translation>
    </message>
    <message id="RedirectNothingToSave">
        <source>There are no changes to save.</source>
        <translation>Es gibt keine Änderungen zum Speichern.</translation>
    </message>
    <message id="RedirectRefresh">
        <source>&amp;Refresh</source>
        <translation>&amp;Aktualisieren</translation>
    </message>
    <message id="RedirectRequestNotSent">
        <source>there is no connection to the phone system</source>
        <translation>es besteht keine Verbindung zur Telefonanlage</translation>
    </message>
    <message id="RedirectRulesName">
        <source>Forwarding rules</source>
        <translation>Umleitungsregeln</translation>
    </message>
    <message id="RedirectSave">
        <source>&amp;Save</source>
        <translation>&amp;Speichern</translation>
    </message>
    <message id="RedirectSaveFailed">
        <source>Your changes could not be saved: %1. They are still shown here; apply them again, or cancel to drop them.</source>
        <translation>Ihre Änderungen konnten nicht gespeichert werden: %1. Sie werden weiterhin angezeigt; übernehmen Sie sie erneut oder brechen Sie ab, um sie zu verwerfen.</translation>
    </message>
    <message id="RedirectSaveQuestion">
        <source>Do you want to save your changes to the call forwarding?</source>
        <translation>Möchten Sie Ihre Änderungen an den Umleitungen speichern?</translation>
    </message>
    <message id="RedirectSaveQuestionDetail">
        <source>Your changes will be lost if you don't save them.</source>
        <translation>Ihre Änderungen gehen verloren, wenn Sie sie nicht speichern.</translation>
    </message>
    <message id="RedirectSaving">
        <source>Saving…</source>
        <translation>Die Änderungen werden gespeichert …</translation>
    </message>
    <message id="RedirectTimeout">
        <source>After &amp;Time-out</source>
        <translation>Nach &amp;Zeit</translation>
    </message>
    <message id="RedirectUnreadableAnswer">
        <source>the answer of the phone system could not be read</source>
        <translation>die Antwort der Telefonanlage konnte nicht gelesen werden</translation>
    </message>
    <message id="RedirectWindowTitle">
        <source>Call Forwarding</source>
        <translation>Umleitungen</translation>
    </message>
    <message id="TransmissionError">
        <source>The phone system did not accept the request or could not be reached.</source>
        <translation>Die Telefonanlage hat die Anfrage nicht angenommen oder war nicht erreichbar.</translation>
    </message>
</context>
</TS>
