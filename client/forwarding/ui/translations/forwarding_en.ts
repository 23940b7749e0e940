<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="RedirectAlways">
        <source>&amp;Always</source>
        <translation>&amp;Always</translation>
    </message>
    <message id="RedirectApply">
        <source>A&amp;pply</source>
        <translation>A&amp;pply</translation>
    </message>
    <message id="RedirectBusy">
        <source>When &amp;Busy</source>
        <translation>When &amp;Busy</translation>
    </message>
    <message id="RedirectCancel">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="RedirectColumnActive">
        <source>Active</source>
        <translation>Active</translation>
    </message>
    <message id="RedirectColumnNumber">
        <source>Your number</source>
        <translation>Your number</translation>
    </message>
    <message id="RedirectColumnPhoneNumber">
        <source>Forward to number</source>
        <translation>Forward to number</translation>
    </message>
    <message id="RedirectColumnTimeout">
        <source>Time-out</source>
        <translation>Time-out</translation>
    </message>
    <message id="RedirectColumnVoicebox">
        <source>Forward to voicemail</source>
        <translation>Forward to voicemail</translation>
    </message>
    <message id="RedirectConnectionLost">
        <source>The connection to the phone system was lost. The call forwarding can be changed again after the next login.</source>
        <translation>The connection to the phone system was lost. The call forwarding can be changed again after the next login.</translation>
    </message>
    <message id="RedirectConnectionLostUnsaved">
        <source>The connection to the phone system was lost. Your changes to the call forwarding could not be saved.</source>
        <translation>The connection to the phone system was lost. Your changes to the call forwarding could not be saved.</translation>
    </message>
    <message id="RedirectDontSave">
        <source>Do&amp;n't Save</source>
        <translation>Do&amp;n't Save</translation>
    </message>
    <message id="RedirectErrorCode">
        <source>error %1</source>
        <translation>error %1</translation>
    </message>
    <message id="RedirectLoadFailed">
        <source>The forwarding rules could not be loaded: %1.</source>
        <translation>The forwarding rules could not be loaded: %1.</translation>
    </message>
    <message id="RedirectLoading">
        <source>Loading the forwarding rules…</source>
        <translation>Loading the forwarding rules…</translation>
    </message>
    <message id="RedirectNoAnswer">
        <source>the phone system did not answer in time</source>
        <translation>the phone system did not answer in time</translation>
    </message>
    <message id="RedirectNothingToSave">
        <source>There are no changes to save.</source>
        <translation>There are no changes to save.</translation>
    </message>
    <message id="RedirectRefresh">
        <source>&amp;Refresh</source>
        <translation>&amp;Refresh</translation>
    </message>
    <message id="RedirectRequestNotSent">
        <source>there is no connection to the phone system</source>
        <translation>there is no connection to the phone system</translation>
    </message>
    <message id="RedirectRulesName">
        <source>Forwarding rules</source>
        <translation>Forwarding rules</translation>
    </message>
    <message id="RedirectSave">
        <source>&amp;Save</source>
        <translation>&amp;Save</translation>
    </message>
    <message id="RedirectSaveFailed">
        <source>Your changes could not be saved: %1. They are still shown here; apply them again, or cancel to drop them.</source>
        <translation>Your changes could not be saved: %1. They are still shown here; apply them again, or cancel to drop them.</translation>
    </message>
    <message id="RedirectSaveQuestion">
        <source>Do you want to save your changes to the call forwarding?</source>
        <translation>Do you want to save your changes to the call forwarding?</translation>
    </message>
    <message id="RedirectSaveQuestionDetail">
        <source>Your changes will be lost if you don't save them.</source>
        <translation>Your changes will be lost if you don't save them.</translation>
    </message>
    <message id="RedirectSaving">
        <source>Saving…</source>
        <translation>Saving…</translation>
    </message>
    <message id="RedirectTimeout">
        <source>After &amp;Time-out</source>
        <translation>After &amp;Time-out</translation>
    </message>
    <message id="RedirectUnreadableAnswer">
        <source>the answer of the phone system could not be read</source>
        <translation>the answer of the phone system could not be read</translation>
    </message>
    <message id="RedirectWindowTitle">
        <source>Call Forwarding</source>
        <translation>Call Forwarding</translation>
    </message>
    <message id="TransmissionError">
        <source>The phone system did not accept the request or could not be reached.</source>
        <translation>The phone system did not accept the request or could not be reached.</translation>
    </message>
</context>
</TS>
