<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name></name>
    <message id="KVCallWindowTitle">
        <source>Call</source>
        <translation>Call</translation>
    </message>
    <message id="KVCallButton">
        <source>Call</source>
        <translation>Call</translation>
    </message>
    <message id="KVCallFieldName">
        <source>Number or name to call</source>
        <translation>Number or name to call</translation>
    </message>
    <message id="KVCallFieldPlaceholder">
        <source>Number or name</source>
        <translation>Number or name</translation>
    </message>
</context>
</TS>
