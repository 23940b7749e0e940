<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name></name>
    <message id="to">
        <source>to</source>
        <translation>to</translation>
    </message>
    <message id="from">
        <source>from</source>
        <translation>from</translation>
    </message>
    <message id="Recall">
        <source>Call Back</source>
        <translation>Call Back</translation>
    </message>
    <message id="Hangup">
        <source>Hang Up</source>
        <translation>Hang Up</translation>
    </message>
    <message id="Reject">
        <source>Reject</source>
        <translation>Reject</translation>
    </message>
    <message id="Repeat">
        <source>Redial</source>
        <translation>Redial</translation>
    </message>
    <message id="OpenAddressBook">
        <source>Open Address Card</source>
        <translation>Open Address Card</translation>
    </message>
    <message id="AddToAddressBook">
        <source>Add to Address Book</source>
        <translation>Add to Address Book</translation>
    </message>
    <message id="IncomingCallEvent">
        <source>Incoming Call</source>
        <translation>Incoming Call</translation>
    </message>
    <message id="IncomingCallEventP">
        <source>Incoming Calls</source>
        <translation>Incoming Calls</translation>
    </message>
    <message id="OutgoingCallEvent">
        <source>Outgoing Call</source>
        <translation>Outgoing Call</translation>
    </message>
    <message id="OutgoingCallEventP">
        <source>Outgoing Calls</source>
        <translation>Outgoing Calls</translation>
    </message>
    <message id="MissedCall">
        <source>Missed Call</source>
        <translation>Missed Call</translation>
    </message>
    <message id="MissedCallP">
        <source>Missed Calls</source>
        <translation>Missed Calls</translation>
    </message>
    <message id="CallConnected">
        <source>Connected</source>
        <translation>Connected</translation>
    </message>
    <message id="CallEnded">
        <source>Call Ended</source>
        <translation>Call Ended</translation>
    </message>
    <message id="UnknownCaller">
        <source>Unknown Caller</source>
        <translation>Unknown Caller</translation>
    </message>
    <message id="MessageTitel">
        <source>Message</source>
        <translation>Message</translation>
    </message>
    <message id="DirectoryEntryAttribute">
        <source>Attribute</source>
        <translation>Attribute</translation>
    </message>
    <message id="DirectoryEntryClose">
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message id="DirectoryEntryTable">
        <source>Directory entry</source>
        <translation>Directory entry</translation>
    </message>
    <message id="DirectoryEntryTitle">
        <source>%1 – company directory</source>
        <translation>%1 – company directory</translation>
    </message>
    <message id="DirectoryEntryValue">
        <source>Value</source>
        <translation>Value</translation>
    </message>
</context>
</TS>
