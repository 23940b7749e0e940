<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name></name>
    <message id="AskHelperTitle">
        <source>The fax printer is not installed</source>
        <translation>Der Faxdrucker ist nicht installiert</translation>
    </message>
    <message id="AskHelperMsg">
        <source>Printing to fax needs the fax backend and its printer description, which an administrator installs for all users:

%1

Install sets up the client for you now: it starts when you log in.</source>
        <translation>Zum Faxen über den Druckdialog braucht es das Fax-Backend und seine Druckerbeschreibung, die ein Administrator für alle Benutzer installiert:

%1

„Installieren“ richtet den Client jetzt für Sie ein: Er startet, wenn Sie sich anmelden.</translation>
    </message>
    <message id="Install">
        <source>Install</source>
        <translation>Installieren</translation>
    </message>
    <message id="Cancel">
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message id="FaxQueueAdminTitle">
        <source>The fax printer could not be set up</source>
        <translation>Der Faxdrucker konnte nicht eingerichtet werden</translation>
    </message>
    <message id="FaxQueueAdminMsg">
        <source>The printing system did not let this account set up the fax printer. A printer administrator can set it up with:

%1</source>
        <translation>Das Drucksystem hat diesem Benutzer nicht erlaubt, den Faxdrucker einzurichten. Ein Drucker-Administrator kann ihn so einrichten:

%1</translation>
    </message>
</context>
</TS>
