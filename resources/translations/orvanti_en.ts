<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Orvanti</name>
    <message id="NewCall">
        <source>New Call…</source>
        <translation>New Call…</translation>
    </message>
    <message id="PrimaryPhone">
        <source>Phone: %1</source>
        <translation>Phone: %1</translation>
    </message>
    <message id="SignalledPhonenumber">
        <source>Number: %1</source>
        <translation>Number: %1</translation>
    </message>
    <message id="Connect">
        <source>Connect</source>
        <translation>Connect</translation>
    </message>
    <message id="Connecting">
        <source>Connecting…</source>
        <translation>Connecting…</translation>
    </message>
    <message id="Disconnect">
        <source>Disconnect</source>
        <translation>Disconnect</translation>
    </message>
    <message id="Preferences">
        <source>Preferences…</source>
        <translation>Preferences…</translation>
    </message>
    <message id="QuitClient">
        <source>Quit Orvanti Client</source>
        <translation>Quit Orvanti Client</translation>
    </message>
    <message id="ListWindow">
        <source>Calls, Voicemail and Faxes…</source>
        <translation>Calls, Voicemail and Faxes…</translation>
    </message>
    <message id="Umleitungen">
        <source>Call Forwarding…</source>
        <translation>Call Forwarding…</translation>
    </message>
    <message id="RecentCalls">
        <source>Recent Calls</source>
        <translation>Recent Calls</translation>
    </message>
    <message id="DebugLog">
        <source>Debug Log</source>
        <translation>Debug Log</translation>
    </message>
    <message id="Deinstall">
        <source>Remove Orvanti Client…</source>
        <translation>Remove Orvanti Client…</translation>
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
        <translation>Telephony client for the Talimore phone system</translation>
    </message>
    <message id="MissingAccount">
        <source>No account yet: enter the server and your user name in the preferences.</source>
        <translation>No account yet: enter the server and your user name in the preferences.</translation>
    </message>
    <message id="WrongIdentificationEvent">
        <source>The phone system did not accept the account %1. Check user name and password.</source>
        <translation>The phone system did not accept the account %1. Check user name and password.</translation>
    </message>
    <message id="KeychainError">
        <source>The password could not be read from the keyring (error %1). Unlock the keyring and connect again.</source>
        <translation>The password could not be read from the keyring (error %1). Unlock the keyring and connect again.</translation>
    </message>
    <message id="ConnectionNetworkError">
        <source>The connection to the phone system was lost. Trying again…</source>
        <translation>The connection to the phone system was lost. Trying again…</translation>
    </message>
    <message id="ConnectionGenericError">
        <source>The phone system reported an error. Trying again…</source>
        <translation>The phone system reported an error. Trying again…</translation>
    </message>
    <message id="ConnectionDisconnectEvent">
        <source>Disconnected from the phone system.</source>
        <translation>Disconnected from the phone system.</translation>
    </message>
    <message id="ConnectionConnectEvent">
        <source>Connected to the phone system.</source>
        <translation>Connected to the phone system.</translation>
    </message>
    <message id="FaxSuccessfulEvent">
        <source>The fax was sent.</source>
        <translation>The fax was sent.</translation>
    </message>
    <message id="FaxUnsuccessfulEvent">
        <source>The fax could not be sent.</source>
        <translation>The fax could not be sent.</translation>
    </message>
    <message id="MissedIncomingCallEvent">
        <source>Missed call</source>
        <translation>Missed call</translation>
    </message>
    <message id="ErrorEvent">
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message id="ConnectionNotReached">
        <source>The phone system could not be reached. Trying again…</source>
        <translation>The phone system could not be reached. Trying again…</translation>
    </message>
    <message id="RequestNotSent">
        <source>The request could not be sent: there is no connection to the phone system.</source>
        <translation>The request could not be sent: there is no connection to the phone system.</translation>
    </message>
    <message id="RequestNoAnswer">
        <source>The phone system did not answer.</source>
        <translation>The phone system did not answer.</translation>
    </message>
    <message id="RequestRefused">
        <source>The phone system refused the request: %1 (%2).</source>
        <translation>The phone system refused the request: %1 (%2).</translation>
    </message>
    <message id="RequestServerError">
        <source>The phone system answered with error %1.</source>
        <translation>The phone system answered with error %1.</translation>
    </message>
    <message id="LoginTimedOut">
        <source>The phone system could not be reached in time.</source>
        <translation>The phone system could not be reached in time.</translation>
    </message>
    <message id="AgentLost">
        <source>The connection to the background agent was lost.</source>
        <translation>The connection to the background agent was lost.</translation>
    </message>
</context>
</TS>
