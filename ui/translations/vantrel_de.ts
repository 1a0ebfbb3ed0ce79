<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>FailureMessage</name>
    <message>
        <source>Out of memory</source>
        <translation>Nicht genügend Arbeitsspeicher</translation>
    </message>
    <message>
        <source>Stream write error</source>
        <translation>Fehler beim Schreiben</translation>
    </message>
    <message>
        <source>Stream read error</source>
        <translation>Fehler beim Lesen</translation>
    </message>
    <message>
        <source>File &quot;%1&quot; does not exists.</source>
        <translation>Die Datei &quot;%1&quot; existiert nicht.</translation>
    </message>
    <message>
        <source>Cannot create file &quot;%1&quot;. %2</source>
        <translation>Datei &quot;%1&quot; kann nicht erstellt werden. %2</translation>
    </message>
    <message>
        <source>Cannot read file &quot;%1&quot;. %2</source>
        <translation>Datei &quot;%1&quot; kann nicht gelesen werden. %2</translation>
    </message>
    <message>
        <source>Cannot read the list of files &quot;%1&quot;. %2</source>
        <translation>Die Dateiliste &quot;%1&quot; kann nicht gelesen werden. %2</translation>
    </message>
    <message>
        <source>The result file &quot;%1&quot; is one of the files to be read: &quot;%2&quot;.</source>
        <translation>Die Ergebnisdatei &quot;%1&quot; ist eine der zu lesenden Dateien: &quot;%2&quot;.</translation>
    </message>
    <message>
        <source>Cannot load the Public Suffix List &quot;%1&quot; (install the publicsuffix package)</source>
        <translation>Die Public Suffix List &quot;%1&quot; kann nicht geladen werden (installieren Sie das Paket publicsuffix)</translation>
    </message>
    <message>
        <source>Cannot merge &quot;%1&quot;: it gave other lines when read again</source>
        <translation>&quot;%1&quot; kann nicht zusammengeführt werden: beim zweiten Lesen ergab sie andere Zeilen</translation>
    </message>
    <message>
        <source>Cannot merge &quot;%1&quot;: line %2 does not end with CR LF</source>
        <translation>&quot;%1&quot; kann nicht zusammengeführt werden: Zeile %2 endet nicht mit CR LF</translation>
    </message>
    <message>
        <source>Cannot merge &quot;%1&quot;: line %2 is not an e-mail address</source>
        <translation>&quot;%1&quot; kann nicht zusammengeführt werden: Zeile %2 ist keine E-Mail-Adresse</translation>
    </message>
    <message>
        <source>Cannot merge &quot;%1&quot;: line %2 repeats line %3, letter case ignored</source>
        <translation>&quot;%1&quot; kann nicht zusammengeführt werden: Zeile %2 wiederholt Zeile %3 (Groß- und Kleinschreibung nicht beachtet)</translation>
    </message>
    <message>
        <source>Cannot merge &quot;%1&quot;: line %2 sorts before line %3 in the order of the root locale</source>
        <translation>&quot;%1&quot; kann nicht zusammengeführt werden: Zeile %2 gehört in der Sortierung des Root-Gebietsschemas vor Zeile %3</translation>
    </message>
    <message>
        <source>Cannot merge &quot;%1&quot;: line %2 sorts before line %3 in the order of the locale &quot;%4&quot;</source>
        <translation>&quot;%1&quot; kann nicht zusammengeführt werden: Zeile %2 gehört in der Sortierung des Gebietsschemas &quot;%4&quot; vor Zeile %3</translation>
    </message>
</context>
<context>
    <name>QtDialogService</name>
    <message>
        <source>Open result</source>
        <translation>Ergebnis öffnen</translation>
    </message>
    <message>
        <source>Show in folder</source>
        <translation>Im Ordner zeigen</translation>
    </message>
</context>
<context>
    <name>ResultFileCheck</name>
    <message>
        <source>Choose the file to save the result in.</source>
        <translation>Wählen Sie die Datei, in der das Ergebnis gespeichert werden soll.</translation>
    </message>
</context>
<context>
    <name>RunDetailsDialog</name>
    <message>
        <source>read completely</source>
        <translation>vollständig gelesen</translation>
    </message>
    <message>
        <source>read in part</source>
        <translation>teilweise gelesen</translation>
    </message>
    <message>
        <source>not read</source>
        <translation>nicht gelesen</translation>
    </message>
    <message>
        <source>Details</source>
        <translation>Details</translation>
    </message>
    <message>
        <source>&amp;Save report…</source>
        <translation>Bericht s&amp;peichern…</translation>
    </message>
    <message>
        <source>%1 matches, %2 new, %3 excluded</source>
        <translation>%1 Treffer, %2 neu, %3 ausgeschlossen</translation>
    </message>
    <message>
        <source>, %1 not plausible</source>
        <translation>, %1 nicht plausibel</translation>
    </message>
</context>
<context>
    <name>SummaryMessage</name>
    <message>
        <source>%1 emails were saved in<byte value="xd"/>
%2</source>
        <translation>%1 E-Mail-Adressen wurden gespeichert in<byte value="xd"/>
%2</translation>
    </message>
    <message>
        <source>No emails were found; the result file was not changed.</source>
        <translation>Es wurden keine E-Mail-Adressen gefunden; die Ergebnisdatei wurde nicht verändert.</translation>
    </message>
    <message>
        <source>The run was stopped before all files were read.</source>
        <translation>Der Lauf wurde angehalten, bevor alle Dateien gelesen waren.</translation>
    </message>
    <message>
        <source>1 file could not be read and was skipped:</source>
        <translation>1 Datei konnte nicht gelesen werden und wurde übersprungen:</translation>
    </message>
    <message>
        <source>%1 files could not be read and were skipped:</source>
        <translation>%1 Dateien konnten nicht gelesen werden und wurden übersprungen:</translation>
    </message>
    <message>
        <source>1 file could not be read completely; what was read is included:</source>
        <translation>1 Datei konnte nicht vollständig gelesen werden; das Gelesene ist enthalten:</translation>
    </message>
    <message>
        <source>%1 files could not be read completely; what was read is included:</source>
        <translation>%1 Dateien konnten nicht vollständig gelesen werden; das Gelesene ist enthalten:</translation>
    </message>
</context>
<context>
    <name>TfrmMain</name>
    <message>
        <source>If you find Vantrel a valuable software and would like to help towards developing it, <byte value="xd"/>
I welcome donations through Paypal</source>
        <translation>Wenn Ihnen Vantrel nützlich ist und Sie seine Entwicklung unterstützen möchten, <byte value="xd"/>
freue ich mich über eine Spende über PayPal</translation>
    </message>
    <message>
        <source>Choose the file to save the result in.</source>
        <translation>Wählen Sie die Datei, in der das Ergebnis gespeichert werden soll.</translation>
    </message>
    <message>
        <source>%1<byte value="xd"/>
<byte value="xd"/>
The %2 emails found are kept. Save them in another file?<byte value="xd"/>
No discards them.</source>
        <translation>%1<byte value="xd"/>
<byte value="xd"/>
Die %2 gefundenen E-Mail-Adressen bleiben erhalten. In einer anderen Datei speichern?<byte value="xd"/>
Nein verwirft sie.</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>This copy of Vantrel was built without a donation account.</source>
        <translation>Diese Vantrel-Ausgabe wurde ohne Spendenkonto erstellt.</translation>
    </message>
    <message>
        <source>Saving…</source>
        <translation>Speichern…</translation>
    </message>
    <message>
        <source>%1 files</source>
        <translation>%1 Dateien</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Anhalten</translation>
    </message>
    <message>
        <source>Listing folders: %1 files found</source>
        <translation>Ordner werden gelesen: %1 Dateien gefunden</translation>
    </message>
    <message>
        <source>CSV Files (*.csv)</source>
        <translation>CSV-Dateien (*.csv)</translation>
    </message>
    <message>
        <source>All Files (*)</source>
        <translation>Alle Dateien (*)</translation>
    </message>
</context>
<context>
    <name>frmMain</name>
    <message>
        <source>Vantrel v1.0 - by the Vantrel developers</source>
        <translation>Vantrel v1.0 - von den Vantrel-Entwicklern</translation>
    </message>
    <message>
        <source>Text Files (*.txt);;CSV Files (*.csv);;All Files (*)</source>
        <translation>Textdateien (*.txt);;CSV-Dateien (*.csv);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Text Files (*.txt);;All Files (*)</source>
        <translation>Textdateien (*.txt);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Choose the files to look in</source>
        <translation>Die zu durchsuchenden Dateien wählen</translation>
    </message>
    <message>
        <source>Go</source>
        <translation>Los</translation>
    </message>
    <message>
        <source>&amp;Exclude emails containing:</source>
        <translation>Adressen &amp;ausschließen, die enthalten:</translation>
    </message>
    <message>
        <source>Current File:</source>
        <translation>Aktuelle Datei:</translation>
    </message>
    <message>
        <source>Current file</source>
        <translation>Aktuelle Datei</translation>
    </message>
    <message>
        <source>Number of Emails:</source>
        <translation>Anzahl der Adressen:</translation>
    </message>
    <message>
        <source>Number of emails</source>
        <translation>Anzahl der Adressen</translation>
    </message>
    <message>
        <source>&amp;File(s) to look in:</source>
        <translation>Zu durchsuchende &amp;Datei(en):</translation>
    </message>
    <message>
        <source>File to &amp;save result in:</source>
        <translation>Ergebnis &amp;speichern in:</translation>
    </message>
    <message>
        <source>Choose the file to save the result in</source>
        <translation>Die Datei für das Ergebnis wählen</translation>
    </message>
    <message>
        <source>Donate to Vantrel through PayPal</source>
        <translation>Über PayPal an Vantrel spenden</translation>
    </message>
    <message>
        <source>Only addresses with a &amp;real domain</source>
        <translation>Nur Adressen mit &amp;echter Domain</translation>
    </message>
    <message>
        <source>&amp;Details…</source>
        <translation>De&amp;tails…</translation>
    </message>
</context>
</TS>
