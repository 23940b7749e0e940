<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name></name>
    <message id="KVCallWindowTitle">
        <source>Call</source>
        <translation>Anrufen</translation>
    </message>
    <message id="KVCallButton">
        <source>Call</source>
        <translation>Anrufen</translation>
    </message>
    <message id="KVCallFieldName">
        <source>Number or name to call</source>
        <translation>Nummer oder Name zum Anrufen</translation>
    </message>
    <message id="KVCallFieldPlaceholder">
        <source>Number or name</source>
        <translation>Nummer oder Name</translation>
    </message>
</context>
</TS>
