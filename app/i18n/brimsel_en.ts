<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>BulkActions</name>
    <message numerus="yes">
        <source>Tag &quot;%1&quot; added to %n item(s)</source>
        <translation>
            <numerusform>Tag &quot;%1&quot; added to %n item</numerusform>
            <numerusform>Tag &quot;%1&quot; added to %n items</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>FilesPage</name>
    <message numerus="yes">
        <source>shared with %n person(s)</source>
        <translation>
            <numerusform>shared with %n person</numerusform>
            <numerusform>shared with %n people</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>L</name>
    <message numerus="yes">
        <source>%n item(s)</source>
        <translation>
            <numerusform>%n item</numerusform>
            <numerusform>%n items</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Delete %n item(s)?</source>
        <translation>
            <numerusform>Delete %n item?</numerusform>
            <numerusform>Delete %n items?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n item(s) moved to trash</source>
        <translation>
            <numerusform>%n item moved to trash</numerusform>
            <numerusform>%n items moved to trash</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n item(s) moved to &quot;%1&quot;</source>
        <translation>
            <numerusform>%n item moved to &quot;%1&quot;</numerusform>
            <numerusform>%n items moved to &quot;%1&quot;</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n item(s) copied to &quot;%1&quot;</source>
        <translation>
            <numerusform>%n item copied to &quot;%1&quot;</numerusform>
            <numerusform>%n items copied to &quot;%1&quot;</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n link(s)</source>
        <translation>
            <numerusform>%n link</numerusform>
            <numerusform>%n links</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n day(s)</source>
        <translation>
            <numerusform>%n day</numerusform>
            <numerusform>%n days</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n view(s)</source>
        <translation>
            <numerusform>%n view</numerusform>
            <numerusform>%n views</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n file(s)</source>
        <comment>tracked by a pair</comment>
        <translation>
            <numerusform>%n file</numerusform>
            <numerusform>%n files</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n file(s)</source>
        <translation>
            <numerusform>%n file</numerusform>
            <numerusform>%n files</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n exclusion(s)</source>
        <translation>
            <numerusform>%n exclusion</numerusform>
            <numerusform>%n exclusions</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>On this device: %n file(s), %1. Folders in Favorites are not copied; use Keep on device for them.</source>
        <translation>
            <numerusform>On this device: %n file, %1. Folders in Favorites are not copied; use Keep on device for them.</numerusform>
            <numerusform>On this device: %n files, %1. Folders in Favorites are not copied; use Keep on device for them.</numerusform>
        </translation>
    </message>
</context>
</TS>
