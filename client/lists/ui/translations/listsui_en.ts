<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="AddToAddressBook">
        <source>Add to Address Book</source>
        <translation>Add to Address Book</translation>
    </message>
    <message id="AddressBook">
        <source>Address Book</source>
        <translation>Address Book</translation>
    </message>
    <message id="AllCalls">
        <source>Calls</source>
        <translation>Calls</translation>
    </message>
    <message id="AllFax">
        <source>Faxes</source>
        <translation>Faxes</translation>
    </message>
    <message id="AllVoiceMail">
        <source>Voicemail</source>
        <translation>Voicemail</translation>
    </message>
    <message id="CallBack">
        <source>Call Back</source>
        <translation>Call Back</translation>
    </message>
    <message id="Delete">
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message id="DeleteEntry">
        <source>Delete Entry</source>
        <translation>Delete Entry</translation>
    </message>
    <message id="DeleteSelection">
        <source>Delete Selection</source>
        <translation>Delete Selection</translation>
    </message>
    <message id="Detail">
        <source>Show Details</source>
        <translation>Show Details</translation>
    </message>
    <message id="Dial">
        <source>Call Back</source>
        <translation>Call Back</translation>
    </message>
    <message id="IncomingCalls">
        <source>Incoming</source>
        <translation>Incoming</translation>
    </message>
    <message id="ListAddToAddressBookFailed">
        <source>The caller could not be added to the address book.</source>
        <translation>The caller could not be added to the address book.</translation>
    </message>
    <message id="ListDragFetching">
        <source>Fetching the files to drag: %1 of %2 here. Drag the rows again once they are here.</source>
        <translation>Fetching the files to drag: %1 of %2 here. Drag the rows again once they are here.</translation>
    </message>
    <message id="ListDragFilesReady">
        <source>The files are here and can be dragged now.</source>
        <translation>The files are here and can be dragged now.</translation>
    </message>
    <message id="ListFileSaved">
        <source>Saved as %1</source>
        <translation>Saved as %1</translation>
    </message>
    <message id="ListNoAddressCard">
        <source>The address card of this entry cannot be found.</source>
        <translation>The address card of this entry cannot be found.</translation>
    </message>
    <message id="ListOperationsCancel">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="ListOperationsProgress">
        <source>Progress of the list actions</source>
        <translation>Progress of the list actions</translation>
    </message>
    <message id="ListOperationsWaiting">
        <source>Waiting for the connection to the phone system. Pending actions: %1</source>
        <translation>Waiting for the connection to the phone system. Pending actions: %1</translation>
    </message>
    <message id="ListPdfFilter">
        <source>PDF documents (*.pdf)</source>
        <translation>PDF documents (*.pdf)</translation>
    </message>
    <message id="ListSearch">
        <source>Search</source>
        <translation>Search</translation>
    </message>
    <message id="ListSearchName">
        <source>Search the list</source>
        <translation>Search the list</translation>
    </message>
    <message id="ListSourceListName">
        <source>Lists</source>
        <translation>Lists</translation>
    </message>
    <message id="ListStateFax">
        <source>Fax</source>
        <translation>Fax</translation>
    </message>
    <message id="ListStateIncoming">
        <source>Incoming call</source>
        <translation>Incoming call</translation>
    </message>
    <message id="ListStateMissedIncoming">
        <source>Missed call</source>
        <translation>Missed call</translation>
    </message>
    <message id="ListStateMissedOutgoing">
        <source>Outgoing call, not answered</source>
        <translation>Outgoing call, not answered</translation>
    </message>
    <message id="ListStateOutgoing">
        <source>Outgoing call</source>
        <translation>Outgoing call</translation>
    </message>
    <message id="ListStateVoicemail">
        <source>Voicemail</source>
        <translation>Voicemail</translation>
    </message>
    <message id="ListWaveFilter">
        <source>WAV recordings (*.wav)</source>
        <translation>WAV recordings (*.wav)</translation>
    </message>
    <message id="LoadMore">
        <source>Load More</source>
        <translation>Load More</translation>
    </message>
    <message id="MissedCalls">
        <source>Missed</source>
        <translation>Missed</translation>
    </message>
    <message id="NewFax">
        <source>New</source>
        <translation>New</translation>
    </message>
    <message id="NewVoice">
        <source>New</source>
        <translation>New</translation>
    </message>
    <message id="OldFax">
        <source>Old</source>
        <translation>Old</translation>
    </message>
    <message id="OldVoice">
        <source>Old</source>
        <translation>Old</translation>
    </message>
    <message id="OpenAddressBook">
        <source>Open Address Card</source>
        <translation>Open Address Card</translation>
    </message>
    <message id="OutgoingCalls">
        <source>Outgoing</source>
        <translation>Outgoing</translation>
    </message>
    <message id="PreviewCannotPlay">
        <source>This recording cannot be played here.</source>
        <translation>This recording cannot be played here.</translation>
    </message>
    <message id="PreviewCannotShow">
        <source>This document cannot be shown here.</source>
        <translation>This document cannot be shown here.</translation>
    </message>
    <message id="PreviewFitWidth">
        <source>Fit Width</source>
        <translation>Fit Width</translation>
    </message>
    <message id="PreviewOpenDefault">
        <source>Open in Default Application</source>
        <translation>Open in Default Application</translation>
    </message>
    <message id="PreviewPageOf">
        <source>Page %1 of %2</source>
        <translation>Page %1 of %2</translation>
    </message>
    <message id="PreviewPlay">
        <source>Play</source>
        <translation>Play</translation>
    </message>
    <message id="PreviewPosition">
        <source>Position</source>
        <translation>Position</translation>
    </message>
    <message id="PreviewZoomIn">
        <source>Zoom In</source>
        <translation>Zoom In</translation>
    </message>
    <message id="PreviewZoomOut">
        <source>Zoom Out</source>
        <translation>Zoom Out</translation>
    </message>
    <message id="PreviewTitle">
        <source>Preview</source>
        <translation>Preview</translation>
    </message>
    <message id="PrivateFax">
        <source>Private</source>
        <translation>Private</translation>
    </message>
    <message id="PrivateVoice">
        <source>Private</source>
        <translation>Private</translation>
    </message>
    <message id="Refresh">
        <source>Refresh</source>
        <translation>Refresh</translation>
    </message>
    <message id="RootItem">
        <source>Lists</source>
        <translation>Lists</translation>
    </message>
    <message id="Save">
        <source>Save…</source>
        <translation>Save…</translation>
    </message>
    <message id="SentFax">
        <source>Sent</source>
        <translation>Sent</translation>
    </message>
    <message id="Show">
        <source>Show</source>
        <translation>Show</translation>
    </message>
    <message id="Statistics">
        <source>Statistics</source>
        <translation>Statistics</translation>
    </message>
    <message id="StatisticsUnavailable">
        <source>The charts cannot be drawn: %1</source>
        <translation>The charts cannot be drawn: %1</translation>
    </message>
    <message id="StatisticsAnswered">
        <source>Answered</source>
        <translation>Answered</translation>
    </message>
    <message id="StatisticsBusiestHours">
        <source>Calls by hour of the day</source>
        <translation>Calls by hour of the day</translation>
    </message>
    <message id="StatisticsCalls">
        <source>Calls</source>
        <translation>Calls</translation>
    </message>
    <message id="StatisticsMissed">
        <source>Missed</source>
        <translation>Missed</translation>
    </message>
    <message id="StatisticsOutgoing">
        <source>Outgoing</source>
        <translation>Outgoing</translation>
    </message>
    <message id="StatisticsPerDay">
        <source>Calls per day</source>
        <translation>Calls per day</translation>
    </message>
    <message id="Telefon">
        <source>Phone</source>
        <translation>Phone</translation>
    </message>
    <message id="Today">
        <source>Today</source>
        <translation>Today</translation>
    </message>
    <message id="TransmissionError">
        <source>The phone system did not accept the request or could not be reached.</source>
        <translation>The phone system did not accept the request or could not be reached.</translation>
    </message>
    <message id="Yesterday">
        <source>Yesterday</source>
        <translation>Yesterday</translation>
    </message>
    <message id="YES">
        <source>Yes</source>
        <translation>Yes</translation>
    </message>
    <message id="NO">
        <source>No</source>
        <translation>No</translation>
    </message>
    <message id="ListColumnTime">
        <source>Time</source>
        <translation>Time</translation>
    </message>
    <message id="ListColumnName">
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message id="ListColumnNumber">
        <source>Number</source>
        <translation>Number</translation>
    </message>
    <message id="ListColumnLine">
        <source>Line</source>
        <translation>Line</translation>
    </message>
    <message id="ListColumnDuration">
        <source>Duration</source>
        <translation>Duration</translation>
    </message>
    <message id="ListColumnCaller">
        <source>Caller</source>
        <translation>Caller</translation>
    </message>
    <message id="ListColumnMailbox">
        <source>Mailbox</source>
        <translation>Mailbox</translation>
    </message>
    <message id="ListColumnFolder">
        <source>Folder</source>
        <translation>Folder</translation>
    </message>
    <message id="ListColumnComplete">
        <source>Complete</source>
        <translation>Complete</translation>
    </message>
    <message id="ExportList">
        <source>Export List…</source>
        <translation>Export List…</translation>
    </message>
    <message id="ExportCharts">
        <source>Save Charts as PNG…</source>
        <translation>Save Charts as PNG…</translation>
    </message>
    <message id="ListMenuFile">
        <source>&amp;File</source>
        <translation>&amp;File</translation>
    </message>
    <message id="ListCloseWindow">
        <source>Close Window</source>
        <translation>Close Window</translation>
    </message>
    <message id="Export">
        <source>Export</source>
        <translation>Export</translation>
    </message>
    <message id="ExportCsvFilter">
        <source>CSV files (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message id="ExportPngFilter">
        <source>PNG images (*.png)</source>
        <translation>PNG images (*.png)</translation>
    </message>
    <message id="ExportProgress">
        <source>Exporting %1 entries…</source>
        <translation>Exporting %1 entries…</translation>
    </message>
    <message id="ExportFailed">
        <source>The list could not be exported to %1: %2</source>
        <translation>The list could not be exported to %1: %2</translation>
    </message>
    <message id="ExportNotWritten">
        <source>the file could not be written</source>
        <translation>the file could not be written</translation>
    </message>
    <message id="ExportCallIncoming">
        <source>Incoming</source>
        <translation>Incoming</translation>
    </message>
    <message id="ExportCallOutgoing">
        <source>Outgoing</source>
        <translation>Outgoing</translation>
    </message>
    <message id="ExportCallMissed">
        <source>Missed</source>
        <translation>Missed</translation>
    </message>
    <message id="ListColumnType">
        <source>Type</source>
        <translation>Type</translation>
    </message>
    <message id="ExportCancel">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
</TS>
