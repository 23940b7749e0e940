<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="AskHelperTitle">
        <source>The fax printer is not installed</source>
        <translation>The fax printer is not installed</translation>
    </message>
    <message id="AskHelperMsg">
        <source>Printing to fax needs the fax backend and its printer description, which an administrator installs for all users:

%1

Install sets up the client for you now: it starts when you log in.</source>
        <translation>Printing to fax needs the fax backend and its printer description, which an administrator installs for all users:

%1

Install sets up the client for you now: it starts when you log in.</translation>
    </message>
    <message id="Install">
        <source>Install</source>
        <translation>Install</translation>
    </message>
    <message id="Cancel">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="FaxQueueAdminTitle">
        <source>The fax printer could not be set up</source>
        <translation>The fax printer could not be set up</translation>
    </message>
    <message id="FaxQueueAdminMsg">
        <source>The printing system did not let this account set up the fax printer. A printer administrator can set it up with:

%1</source>
        <translation>The printing system did not let this account set up the fax printer. A printer administrator can set it up with:

%1</translation>
    </message>
</context>
</TS>
