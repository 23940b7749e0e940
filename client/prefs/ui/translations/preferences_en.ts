<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="Account">
        <source>Account</source>
        <translation>Account</translation>
    </message>
    <message id="General">
        <source>General</source>
        <translation>General</translation>
    </message>
    <message id="PrefsAbout">
        <source>About</source>
        <translation>About</translation>
    </message>
    <message id="PrefsPasswordNotSaved">
        <source>The password could not be saved in the keyring: %1</source>
        <translation>The password could not be saved in the keyring: %1</translation>
    </message>
    <message id="PrefsAboutPageName">
        <source>About the program</source>
        <translation>About the program</translation>
    </message>
    <message id="PrefsAccountNextLogin">
        <source>The changed account is used from the next login on.</source>
        <translation>The changed account is used from the next login on.</translation>
    </message>
    <message id="PrefsAutoStart">
        <source>&amp;Start with the desktop session</source>
        <translation>&amp;Start with the desktop session</translation>
    </message>
    <message id="PrefsClose">
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message id="PrefsEntries" numerus="yes">
        <source>%n entries</source>
        <translation>
            <numerusform>%n entry</numerusform>
            <numerusform>%n entries</numerusform>
        </translation>
    </message>
    <message id="PrefsEventColumnClose">
        <source>Close automatically</source>
        <translation>Close automatically</translation>
    </message>
    <message id="PrefsEventColumnName">
        <source>Event</source>
        <translation>Event</translation>
    </message>
    <message id="PrefsEventColumnShow">
        <source>Show</source>
        <translation>Show</translation>
    </message>
    <message id="PrefsEvents">
        <source>Events</source>
        <translation>Events</translation>
    </message>
    <message id="PrefsEventsIntro">
        <source>Choose which events the client shows, and which of its messages close by themselves.</source>
        <translation>Choose which events the client shows, and which of its messages close by themselves.</translation>
    </message>
    <message id="PrefsEventsTableName">
        <source>Event settings</source>
        <translation>Event settings</translation>
    </message>
    <message id="PrefsFetchCount">
        <source>&amp;Fetch at a time:</source>
        <translation>&amp;Fetch at a time:</translation>
    </message>
    <message id="PrefsHotKey">
        <source>&amp;Hot key for the call window:</source>
        <translation>&amp;Hot key for the call window:</translation>
    </message>
    <message id="PrefsHotKeyClear">
        <source>Clear</source>
        <translation>Clear</translation>
    </message>
    <message id="PrefsHotKeyCommandName">
        <source>Command for the desktop's keyboard settings</source>
        <translation>Command for the desktop's keyboard settings</translation>
    </message>
    <message id="PrefsHotKeyCopy">
        <source>&amp;Copy Command</source>
        <translation>&amp;Copy Command</translation>
    </message>
    <message id="PrefsHotKeyDesktopBinding">
        <source>This desktop does not let programs set global keys. To open the call window with a key, assign this command to it in the desktop's keyboard settings:</source>
        <translation>This desktop does not let programs set global keys. To open the call window with a key, assign this command to it in the desktop's keyboard settings:</translation>
    </message>
    <message id="PrefsHotKeyHint">
        <source>Click the field and press the key combination. The call window opens with it from any program.</source>
        <translation>Click the field and press the key combination. The call window opens with it from any program.</translation>
    </message>
    <message id="PrefsHotKeyPlaceholder">
        <source>Press the keys</source>
        <translation>Press the keys</translation>
    </message>
    <message id="PrefsHotKeyTaken">
        <source>%1 is already used by another program. Choose another key.</source>
        <translation>%1 is already used by another program. Choose another key.</translation>
    </message>
    <message id="PrefsHotKeyUnavailable">
        <source>The keyboard has no key for %1. Choose another key.</source>
        <translation>The keyboard has no key for %1. Choose another key.</translation>
    </message>
    <message id="PrefsKeepForEver">
        <source>For ever</source>
        <translation>For ever</translation>
    </message>
    <message id="PrefsMinutes" numerus="yes">
        <source>%n Minutes</source>
        <translation>
            <numerusform>%n Minute</numerusform>
            <numerusform>%n Minutes</numerusform>
        </translation>
    </message>
    <message id="PrefsMonths" numerus="yes">
        <source>%n months</source>
        <translation>
            <numerusform>%n month</numerusform>
            <numerusform>%n months</numerusform>
        </translation>
    </message>
    <message id="PrefsPaneListName">
        <source>Sections</source>
        <translation>Sections</translation>
    </message>
    <message id="PrefsPassword">
        <source>&amp;Password:</source>
        <translation>&amp;Password:</translation>
    </message>
    <message id="PrefsPasswordNeedsUser">
        <source>Enter the user name first</source>
        <translation>Enter the user name first</translation>
    </message>
    <message id="PrefsRefresh">
        <source>Refresh</source>
        <translation>Refresh</translation>
    </message>
    <message id="PrefsRefreshInterval">
        <source>&amp;Refresh every:</source>
        <translation>&amp;Refresh every:</translation>
    </message>
    <message id="PrefsRefreshIntro">
        <source>The client asks the phone system for new calls, voicemails and faxes at regular times and keeps them on this computer.</source>
        <translation>The client asks the phone system for new calls, voicemails and faxes at regular times and keeps them on this computer.</translation>
    </message>
    <message id="PrefsSecureConnection">
        <source>S&amp;ecure connection (encrypted)</source>
        <translation>S&amp;ecure connection (encrypted)</translation>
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
        <translation>&amp;Keep entries:</translation>
    </message>
    <message id="PrefsUserName">
        <source>&amp;User name:</source>
        <translation>&amp;User name:</translation>
    </message>
    <message id="PrefsWindowTitle">
        <source>Preferences</source>
        <translation>Preferences</translation>
    </message>
    <message id="PrefsAddressBooks">
        <source>Address Books</source>
        <translation>Address Books</translation>
    </message>
    <message id="PrefsAddressBooksIntro">
        <source>Callers and number suggestions come from these address books.</source>
        <translation>Callers and number suggestions come from these address books.</translation>
    </message>
    <message id="PrefsVCardFolder">
        <source>vCard folder</source>
        <translation>vCard folder</translation>
    </message>
    <message id="PrefsVCardFolderHint">
        <source>One folder per address book, one .vcf file per person.</source>
        <translation>One folder per address book, one .vcf file per person.</translation>
    </message>
    <message id="PrefsOpenFolder">
        <source>&amp;Open Folder</source>
        <translation>&amp;Open Folder</translation>
    </message>
    <message id="PrefsDesktopBooks">
        <source>Desktop address books (GNOME Contacts, Evolution)</source>
        <translation>Desktop address books (GNOME Contacts, Evolution)</translation>
    </message>
    <message id="PrefsDesktopBooksConnecting">
        <source>Looking for the desktop&apos;s address books…</source>
        <translation>Looking for the desktop&apos;s address books…</translation>
    </message>
    <message id="PrefsDesktopBooksUnavailable">
        <source>Evolution Data Server is not available (%1). The desktop&apos;s address books are not read; the vCard folder still is.</source>
        <translation>Evolution Data Server is not available (%1). The desktop&apos;s address books are not read; the vCard folder still is.</translation>
    </message>
    <message id="PrefsDesktopBooksNone">
        <source>The desktop has no address books.</source>
        <translation>The desktop has no address books.</translation>
    </message>
    <message id="PrefsDesktopBooksChoose">
        <source>Callers are looked up in the address books switched on:</source>
        <translation>Callers are looked up in the address books switched on:</translation>
    </message>
    <message id="PrefsDesktopBookOffInRegistry">
        <source>%1 (switched off in the desktop&apos;s settings)</source>
        <translation>%1 (switched off in the desktop&apos;s settings)</translation>
    </message>
</context>
</TS>
