<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>BNAlarmSettingsPanel</name>
    <message>
        <source>1 s</source>
        <translation>1 s</translation>
    </message>
    <message>
        <source>2 s</source>
        <translation>2 s</translation>
    </message>
    <message>
        <source>5 s</source>
        <translation>5 s</translation>
    </message>
    <message>
        <source>10 s</source>
        <translation>10 s</translation>
    </message>
    <message>
        <source>until reset</source>
        <translation>bis zum Zurücksetzen</translation>
    </message>
    <message>
        <source>How long the highest reading is held. Only the polled readings count: a peak between two polls is not seen.</source>
        <translation>Wie lange der höchste Messwert gehalten wird. Es zählen nur die abgefragten Messwerte: eine Spitze zwischen zwei Abfragen wird nicht erfasst.</translation>
    </message>
    <message>
        <source>The alarm starts when the SWR stays above this</source>
        <translation>Der Alarm beginnt, wenn das SWV über diesem Wert bleibt</translation>
    </message>
    <message>
        <source> W</source>
        <translation> W</translation>
    </message>
    <message>
        <source>1 % of full scale</source>
        <translation>1 % des Vollausschlags</translation>
    </message>
    <message>
        <source>No alarm while forward power is below this: a reading too small has no meaningful SWR</source>
        <translation>Kein Alarm, solange die Vorlaufleistung darunter liegt: ein zu kleiner Messwert ergibt kein aussagekräftiges SWV</translation>
    </message>
    <message>
        <source> s</source>
        <translation> s</translation>
    </message>
    <message>
        <source>The SWR must stay high this long (and two readings in a row) before the alarm starts</source>
        <translation>So lange (und zwei Messwerte hintereinander) muss das SWV hoch bleiben, bevor der Alarm beginnt</translation>
    </message>
    <message>
        <source>Sound &amp;the alarm</source>
        <translation>&amp;Warnton ausgeben</translation>
    </message>
    <message>
        <source>Beep when the SWR alarm starts, and again every 2 s until it is acknowledged</source>
        <translation>Ein Warnton, wenn der SWV-Alarm beginnt, und danach alle 2 s, bis er quittiert ist</translation>
    </message>
    <message>
        <source>The alarm&apos;s SWR</source>
        <translation>Die Alarmschwelle (SWV)</translation>
    </message>
    <message>
        <source>The minimum power</source>
        <translation>Die Mindestleistung</translation>
    </message>
    <message>
        <source>How long the SWR must stay high</source>
        <translation>Die Mindestdauer</translation>
    </message>
    <message>
        <source>Peak hol&amp;d:</source>
        <translation>Spitzenwerte halt&amp;en:</translation>
    </message>
    <message>
        <source>Alarm a&amp;bove SWR:</source>
        <translation>Alarm ü&amp;ber SWV:</translation>
    </message>
    <message>
        <source>Minim&amp;um power:</source>
        <translation>M&amp;indestleistung:</translation>
    </message>
    <message>
        <source>&amp;Lasting at least:</source>
        <translation>Mindestda&amp;uer:</translation>
    </message>
    <message>
        <source>%1 must be a number from %2 to %3; &quot;%4&quot; was not taken</source>
        <translation>%1 muss eine Zahl von %2 bis %3 sein; „%4“ wurde nicht übernommen</translation>
    </message>
    <message>
        <source>An alarm when forward power stays above this: an amplifier overdriven</source>
        <translation>Alarm, wenn die Vorlaufleistung darüber bleibt: ein übersteuerter Verstärker</translation>
    </message>
    <message>
        <source>An alarm when reflected power stays above this, whatever the SWR</source>
        <translation>Alarm, wenn die Rücklaufleistung darüber bleibt, gleich bei welchem SWV</translation>
    </message>
    <message>
        <source>An alarm when the radio transmits this long with no reading from the meter</source>
        <translation>Alarm, wenn das Funkgerät so lange ohne Messung vom Messgerät sendet</translation>
    </message>
    <message>
        <source>The forward power limit</source>
        <translation>Die Grenze der Vorlaufleistung</translation>
    </message>
    <message>
        <source>The reflected power limit</source>
        <translation>Die Grenze der Rücklaufleistung</translation>
    </message>
    <message>
        <source>The meter-lost time</source>
        <translation>Die Zeit ohne Messgerät</translation>
    </message>
    <message>
        <source>off</source>
        <translation>aus</translation>
    </message>
    <message>
        <source>For&amp;ward power alarm above:</source>
        <translation>Alarm &amp;Vorlaufleistung über:</translation>
    </message>
    <message>
        <source>Refle&amp;cted power alarm above:</source>
        <translation>Alarm Rü&amp;cklaufleistung über:</translation>
    </message>
    <message>
        <source>M&amp;eter lost while transmitting after:</source>
        <translation>Mess&amp;gerät beim Senden verloren nach:</translation>
    </message>
</context>
<context>
    <name>BNBandChart</name>
    <message>
        <source>No records for this band yet</source>
        <translation>Noch keine Aufzeichnungen für dieses Band</translation>
    </message>
</context>
<context>
    <name>BNBandsDialog</name>
    <message>
        <source>Bands</source>
        <translation>Bänder</translation>
    </message>
    <message>
        <source>Band</source>
        <translation>Band</translation>
    </message>
    <message>
        <source>Last SWR</source>
        <translation>Letztes SWV</translation>
    </message>
    <message>
        <source>Lowest</source>
        <translation>Niedrigstes</translation>
    </message>
    <message>
        <source>Median</source>
        <translation>Median</translation>
    </message>
    <message>
        <source>Highest</source>
        <translation>Höchstes</translation>
    </message>
    <message>
        <source>Highest forward</source>
        <translation>Höchste Vorlaufleistung</translation>
    </message>
    <message>
        <source>Last seen</source>
        <translation>Zuletzt gesehen</translation>
    </message>
    <message>
        <source>The SWR of each band</source>
        <translation>Das SWV jedes Bandes</translation>
    </message>
    <message>
        <source>The chosen band&apos;s SWR against frequency</source>
        <translation>Das SWV des gewählten Bandes über der Frequenz</translation>
    </message>
    <message>
        <source>&amp;Refresh</source>
        <translation>&amp;Aktualisieren</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>unbekannt</translation>
    </message>
    <message>
        <source>out of band</source>
        <translation>außerhalb der Bänder</translation>
    </message>
</context>
<context>
    <name>BNBarMeter</name>
    <message>
        <source>peak %1</source>
        <translation>Spitze %1</translation>
    </message>
</context>
<context>
    <name>BNConnectionBar</name>
    <message>
        <source>The serial port of the meter; choose one, or type its path and press Enter, to probe it</source>
        <translation>Die serielle Schnittstelle des Messgeräts: eine auswählen oder ihren Pfad eingeben und Eingabe drücken, um sie abzufragen</translation>
    </message>
    <message>
        <source>P&amp;ort:</source>
        <translation>P&amp;ort:</translation>
    </message>
    <message>
        <source>&amp;Scan</source>
        <translation>&amp;Suchen</translation>
    </message>
    <message>
        <source>Probe every serial port for the meter, the one in the box first</source>
        <translation>Alle seriellen Schnittstellen nach dem Messgerät abfragen, die im Feld angegebene zuerst</translation>
    </message>
    <message>
        <source>Looking for the meter… %1</source>
        <translation>Suche nach dem Messgerät… %1</translation>
    </message>
    <message>
        <source>No meter connected</source>
        <translation>Kein Messgerät verbunden</translation>
    </message>
    <message>
        <source>Connected on %1</source>
        <translation>Verbunden über %1</translation>
    </message>
    <message>
        <source>Connected to the simulated meter on %1</source>
        <translation>Verbunden mit dem simulierten Messgerät über %1</translation>
    </message>
    <message>
        <source>The meter stopped answering. Check its cable and power, or press Scan.</source>
        <translation>Das Messgerät antwortet nicht mehr. Kabel und Stromversorgung prüfen, oder „Suchen“ drücken.</translation>
    </message>
    <message>
        <source>Looking for it on %1 again in %2 s, then less and less often.</source>
        <translation>Es wird in %2 s wieder an %1 gesucht, danach immer seltener.</translation>
    </message>
    <message>
        <source>Waiting for a serial port to be plugged in.</source>
        <translation>Warte darauf, dass eine serielle Schnittstelle eingesteckt wird.</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Its pseudo-terminal %1 is gone, and its number goes to the next terminal opened: it is not looked for there again.</source>
        <translation>Sein Pseudoterminal %1 ist fort, und seine Nummer geht an das nächste geöffnete Terminal: Dort wird nicht wieder nach ihm gesucht.</translation>
    </message>
</context>
<context>
    <name>BNHistoryChart</name>
    <message>
        <source>−%1 min</source>
        <translation>−%1 min</translation>
    </message>
    <message>
        <source>now</source>
        <translation>jetzt</translation>
    </message>
</context>
<context>
    <name>BNKeyboardMap</name>
    <message>
        <source>Window</source>
        <translation>Fenster</translation>
    </message>
    <message>
        <source>%1 menu</source>
        <translation>Menü %1</translation>
    </message>
    <message>
        <source>%1 tab</source>
        <translation>Reiter %1</translation>
    </message>
</context>
<context>
    <name>BNLogPanel</name>
    <message>
        <source>Log</source>
        <translation>Protokoll</translation>
    </message>
    <message>
        <source>&amp;Clear log</source>
        <translation>Protokoll lös&amp;chen</translation>
    </message>
    <message>
        <source>Delete the log file and empty this view</source>
        <translation>Die Protokolldatei löschen und diese Anzeige leeren</translation>
    </message>
    <message>
        <source>0 – essentials</source>
        <translation>0 – Wesentliches</translation>
    </message>
    <message>
        <source>1 – failures</source>
        <translation>1 – Fehler</translation>
    </message>
    <message>
        <source>2 – events</source>
        <translation>2 – Ereignisse</translation>
    </message>
    <message>
        <source>3 – every command</source>
        <translation>3 – jeder Befehl</translation>
    </message>
    <message>
        <source>How much the log records</source>
        <translation>Wie ausführlich das Protokoll aufzeichnet</translation>
    </message>
    <message>
        <source>Log &amp;level:</source>
        <translation>Protokollstuf&amp;e:</translation>
    </message>
</context>
<context>
    <name>BNMainWindow</name>
    <message>
        <source>&amp;Meter settings</source>
        <translation>&amp;Messgerät</translation>
    </message>
    <message>
        <source>&amp;Alarm and peaks</source>
        <translation>A&amp;larm und Spitzenwerte</translation>
    </message>
    <message>
        <source>Lo&amp;g</source>
        <translation>Pro&amp;tokoll</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Record…</source>
        <translation>&amp;Aufzeichnen…</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Ansicht</translation>
    </message>
    <message>
        <source>&amp;Compact</source>
        <translation>&amp;Kompakt</translation>
    </message>
    <message>
        <source>&amp;History</source>
        <translation>&amp;Verlauf</translation>
    </message>
    <message>
        <source>&amp;Full screen</source>
        <translation>Voll&amp;bild</translation>
    </message>
    <message>
        <source>Leave full screen</source>
        <translation>Vollbild verlassen</translation>
    </message>
    <message>
        <source>Open the menu bar</source>
        <translation>Menüleiste öffnen</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>&amp;Keyboard shortcuts</source>
        <translation>&amp;Tastenkürzel</translation>
    </message>
    <message>
        <source>&amp;About Brintle Control</source>
        <translation>Ü&amp;ber Brintle Control</translation>
    </message>
    <message>
        <source>About &amp;Qt</source>
        <translation>Über &amp;Qt</translation>
    </message>
    <message>
        <source>History</source>
        <translation>Verlauf</translation>
    </message>
    <message>
        <source>1 min</source>
        <translation>1 min</translation>
    </message>
    <message>
        <source>5 min</source>
        <translation>5 min</translation>
    </message>
    <message>
        <source>15 min</source>
        <translation>15 min</translation>
    </message>
    <message>
        <source>60 min</source>
        <translation>60 min</translation>
    </message>
    <message>
        <source>How far back the chart reaches</source>
        <translation>Wie weit das Diagramm zurückreicht</translation>
    </message>
    <message>
        <source>Spa&amp;n:</source>
        <translation>Zeit&amp;raum:</translation>
    </message>
    <message>
        <source>Hold the chart still to look at it; recording goes on</source>
        <translation>Das Diagramm zum Betrachten anhalten; die Aufzeichnung läuft weiter</translation>
    </message>
    <message>
        <source>forward</source>
        <translation>Vorlauf</translation>
    </message>
    <message>
        <source>reverse (W, left)</source>
        <translation>Rücklauf (W, links)</translation>
    </message>
    <message>
        <source>SWR (right)</source>
        <translation>SWV (rechts)</translation>
    </message>
    <message>
        <source>Record to</source>
        <translation>Aufzeichnen in</translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation>CSV-Dateien (*.csv)</translation>
    </message>
    <message>
        <source>Stop &amp;recording</source>
        <translation>Aufzeichnung b&amp;eenden</translation>
    </message>
    <message>
        <source>Recording to %1</source>
        <translation>Aufzeichnung in %1</translation>
    </message>
    <message>
        <source>Recording to %1 paused: %2</source>
        <translation>Aufzeichnung in %1 unterbrochen: %2</translation>
    </message>
    <message>
        <source>&lt;span style=&apos;color:#d23c3c&apos;&gt;●&lt;/span&gt; %1: 1 line</source>
        <translation>&lt;span style=&apos;color:#d23c3c&apos;&gt;●&lt;/span&gt; %1: 1 Zeile</translation>
    </message>
    <message>
        <source>&lt;span style=&apos;color:#d23c3c&apos;&gt;●&lt;/span&gt; %1: %2 lines</source>
        <translation>&lt;span style=&apos;color:#d23c3c&apos;&gt;●&lt;/span&gt; %1: %2 Zeilen</translation>
    </message>
    <message>
        <source>Keyboard shortcuts</source>
        <translation>Tastenkürzel</translation>
    </message>
    <message>
        <source>Keys</source>
        <translation>Tasten</translation>
    </message>
    <message>
        <source>Action</source>
        <translation>Aktion</translation>
    </message>
    <message>
        <source>Where</source>
        <translation>Wo</translation>
    </message>
    <message>
        <source>not known yet</source>
        <translation>noch nicht bekannt</translation>
    </message>
    <message>
        <source>Runs a Brintle RF power and SWR meter on a serial port.</source>
        <translation>Betreibt ein Brintle-HF-Leistungs- und SWV-Messgerät an einer seriellen Schnittstelle.</translation>
    </message>
    <message>
        <source>Meter firmware: %1</source>
        <translation>Firmware des Messgeräts: %1</translation>
    </message>
    <message>
        <source>Copyright © 2026 The Brintle Control developers.</source>
        <translation>Copyright © 2026 Die Entwickler von Brintle Control.</translation>
    </message>
    <message>
        <source>About Brintle Control</source>
        <translation>Über Brintle Control</translation>
    </message>
    <message>
        <source>History chart</source>
        <translation>Verlaufsdiagramm</translation>
    </message>
    <message>
        <source>&amp;Bands…</source>
        <translation>Bä&amp;nder…</translation>
    </message>
    <message>
        <source>&amp;QSOs…</source>
        <translation>&amp;QSOs…</translation>
    </message>
    <message>
        <source>Free software under the GNU General Public License, version 3 or later (GPL-3.0-or-later), with no warranty.</source>
        <translation>Freie Software unter der GNU General Public License, Version 3 oder neuer (GPL-3.0-or-later), ohne Gewährleistung.</translation>
    </message>
    <message>
        <source>Tri&amp;p</source>
        <translation>Schutzabschaltu&amp;ng</translation>
    </message>
    <message>
        <source>Free&amp;ze</source>
        <translation>&amp;Pause</translation>
    </message>
</context>
<context>
    <name>BNMeterPanel</name>
    <message>
        <source>good</source>
        <translation>gut</translation>
    </message>
    <message>
        <source>fair</source>
        <translation>mäßig</translation>
    </message>
    <message>
        <source>high</source>
        <translation>hoch</translation>
    </message>
    <message>
        <source>Meter</source>
        <translation>Messgerät</translation>
    </message>
    <message>
        <source>Ac&amp;knowledge</source>
        <translation>&amp;Quittieren</translation>
    </message>
    <message>
        <source>Stop the alarm&apos;s sound; the banner stays while the alarm lasts</source>
        <translation>Den Warnton abstellen; das Banner bleibt, solange der Alarm besteht</translation>
    </message>
    <message>
        <source>Standing-wave ratio from the forward and reverse power, and its band</source>
        <translation>Stehwellenverhältnis aus Vorlauf- und Rücklaufleistung, mit seiner Bewertung</translation>
    </message>
    <message>
        <source>The meter&apos;s firmware version</source>
        <translation>Die Firmware-Version des Messgeräts</translation>
    </message>
    <message>
        <source>No meter is connected: these are the last readings it gave</source>
        <translation>Kein Messgerät verbunden: dies sind seine letzten Messwerte</translation>
    </message>
    <message>
        <source>&amp;Reset peaks</source>
        <translation>Spitzenwerte &amp;zurücksetzen</translation>
    </message>
    <message>
        <source>Forget the held peaks</source>
        <translation>Die gehaltenen Spitzenwerte verwerfen</translation>
    </message>
    <message>
        <source>Forward</source>
        <translation>Vorlauf</translation>
    </message>
    <message>
        <source>Reverse</source>
        <translation>Rücklauf</translation>
    </message>
    <message>
        <source>SWR</source>
        <translation>SWV</translation>
    </message>
    <message>
        <source> (acknowledged)</source>
        <translation> (quittiert)</translation>
    </message>
    <message>
        <source>Reverse power is above forward: is the coupler connected the wrong way round?</source>
        <translation>Rücklaufleistung über der Vorlaufleistung: ist der Koppler verkehrt herum angeschlossen?</translation>
    </message>
    <message>
        <source>SWR ALARM: %1. Check the antenna and the feed line.</source>
        <translation>SWV-ALARM: %1. Antenne und Speiseleitung prüfen.</translation>
    </message>
    <message>
        <source>last reading at %1</source>
        <translation>letzter Messwert um %1</translation>
    </message>
    <message>
        <source>Meter version %1</source>
        <translation>Messgerät-Version %1</translation>
    </message>
    <message>
        <source>Forward power</source>
        <translation>Vorlaufleistung</translation>
    </message>
    <message>
        <source>Reverse power</source>
        <translation>Rücklaufleistung</translation>
    </message>
    <message>
        <source>Let the radio transmit again</source>
        <translation>Das Funkgerät wieder senden lassen</translation>
    </message>
    <message>
        <source>SWR drift on %1: above its usual of the last 30 days. Is the antenna or the feed line changing?</source>
        <translation>SWV-Drift auf %1: über dem Üblichen der letzten 30 Tage. Verändert sich die Antenne oder die Speiseleitung?</translation>
    </message>
    <message>
        <source>tripped again at %1</source>
        <translation>erneut ausgelöst um %1</translation>
    </message>
    <message>
        <source>at %1</source>
        <translation>um %1</translation>
    </message>
    <message>
        <source>NO METER
last reading at %1</source>
        <translation>KEIN MESSGERÄT
letzte Messung um %1</translation>
    </message>
    <message>
        <source>FORWARD POWER ALARM: %1, above the limit of %2. Is the amplifier overdriven?</source>
        <translation>ALARM VORLAUFLEISTUNG: %1, über der Grenze von %2. Wird der Verstärker übersteuert?</translation>
    </message>
    <message>
        <source>REFLECTED POWER ALARM: %1 reflected, above the limit of %2. Check the antenna and the feed line.</source>
        <translation>ALARM RÜCKLAUFLEISTUNG: %1 Rücklauf, über der Grenze von %2. Prüfen Sie Antenne und Speiseleitung.</translation>
    </message>
    <message>
        <source>METER LOST WHILE TRANSMITTING: no reading for %1 s while the radio transmits: the station transmits blind.</source>
        <translation>MESSGERÄT BEIM SENDEN VERLOREN: seit %1 s keine Messung, während das Funkgerät sendet: die Station sendet blind.</translation>
    </message>
    <message>
        <source>forward power above the limit</source>
        <translation>Vorlaufleistung über der Grenze</translation>
    </message>
    <message>
        <source>reflected power above the limit</source>
        <translation>Rücklaufleistung über der Grenze</translation>
    </message>
    <message>
        <source>meter lost while transmitting</source>
        <translation>Messgerät beim Senden verloren</translation>
    </message>
    <message>
        <source>high SWR</source>
        <translation>hohes SWV</translation>
    </message>
    <message>
        <source>TRIP (%1) %2: %3. It stands until the trip is acknowledged.</source>
        <translation>ABSCHALTUNG (%1) %2: %3. Sie bleibt bestehen, bis sie quittiert wird.</translation>
    </message>
    <message>
        <source>peak</source>
        <translation>Spitze</translation>
    </message>
    <message>
        <source>average</source>
        <translation>Mittelwert</translation>
    </message>
    <message>
        <source>%1, %2</source>
        <translation>%1, %2</translation>
    </message>
    <message>
        <source>The radio&apos;s frequency, band and transmit state, and where they come from</source>
        <translation>Frequenz, Band und Sendezustand des Funkgeräts, und woher sie kommen</translation>
    </message>
    <message>
        <source>%1 MHz</source>
        <translation>%1 MHz</translation>
    </message>
    <message>
        <source>TX</source>
        <translation>TX</translation>
    </message>
    <message>
        <source>RX</source>
        <translation>RX</translation>
    </message>
    <message>
        <source>rigctld connected</source>
        <translation>rigctld verbunden</translation>
    </message>
    <message>
        <source>rigctld lost</source>
        <translation>rigctld verloren</translation>
    </message>
    <message>
        <source>WSJT-X heard</source>
        <translation>WSJT-X gehört</translation>
    </message>
    <message>
        <source>WSJT-X not heard</source>
        <translation>WSJT-X nicht gehört</translation>
    </message>
    <message>
        <source>no radio link</source>
        <translation>keine Verbindung zum Funkgerät</translation>
    </message>
    <message>
        <source>Radio: %1</source>
        <translation>Funkgerät: %1</translation>
    </message>
</context>
<context>
    <name>BNMeterSettingsPanel</name>
    <message>
        <source>Meter settings</source>
        <translation>Einstellungen des Messgeräts</translation>
    </message>
    <message>
        <source>Average</source>
        <translation>Mittelwert</translation>
    </message>
    <message>
        <source>Peak</source>
        <translation>Spitzenwert</translation>
    </message>
    <message>
        <source>Slow</source>
        <translation>Langsam</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>Mittel</translation>
    </message>
    <message>
        <source>Fast</source>
        <translation>Schnell</translation>
    </message>
    <message>
        <source>Automat&amp;ic ranging</source>
        <translation>Automatische &amp;Bereichswahl</translation>
    </message>
    <message>
        <source>Let the meter choose its range by itself</source>
        <translation>Das Messgerät wählt seinen Messbereich selbst</translation>
    </message>
    <message>
        <source>1.4 W</source>
        <translation>1,4 W</translation>
    </message>
    <message>
        <source>14 W</source>
        <translation>14 W</translation>
    </message>
    <message>
        <source>140 W</source>
        <translation>140 W</translation>
    </message>
    <message>
        <source>The fixed range used when automatic ranging is off</source>
        <translation>Der feste Messbereich, wenn die automatische Bereichswahl aus ist</translation>
    </message>
    <message>
        <source>What the meter&apos;s LED bar shows</source>
        <translation>Was die LED-Leiste des Messgeräts anzeigt</translation>
    </message>
    <message>
        <source>What the meter reports on the serial line</source>
        <translation>Was das Messgerät über die serielle Leitung meldet</translation>
    </message>
    <message>
        <source>How fast the LED bar falls back</source>
        <translation>Wie schnell die LED-Leiste zurückfällt</translation>
    </message>
    <message>
        <source>How fast automatic ranging steps down</source>
        <translation>Wie schnell die automatische Bereichswahl herunterschaltet</translation>
    </message>
    <message>
        <source>Re&amp;connect when plugged in</source>
        <translation>Beim Einstecken neu &amp;verbinden</translation>
    </message>
    <message>
        <source>When the meter is lost, find it again as soon as its adapter is plugged back in</source>
        <translation>Ein verlorenes Messgerät wiederfinden, sobald sein Adapter wieder eingesteckt wird</translation>
    </message>
    <message>
        <source>&amp;Write settings to flash</source>
        <translation>Einstellungen im &amp;Flash speichern</translation>
    </message>
    <message>
        <source>Save every settings change in the meter, so it keeps it when switched off</source>
        <translation>Jede Änderung der Einstellungen im Messgerät speichern, damit es sie beim Ausschalten behält</translation>
    </message>
    <message>
        <source>How often the meter is asked for its readings</source>
        <translation>Wie oft das Messgerät nach seinen Messwerten gefragt wird</translation>
    </message>
    <message>
        <source>Rang&amp;e:</source>
        <translation>Messberei&amp;ch:</translation>
    </message>
    <message>
        <source>&amp;LED display:</source>
        <translation>LED-Anz&amp;eige:</translation>
    </message>
    <message>
        <source>Serial ou&amp;tput:</source>
        <translation>Serielle A&amp;usgabe:</translation>
    </message>
    <message>
        <source>LED deca&amp;y:</source>
        <translation>LED-Ab&amp;klingen:</translation>
    </message>
    <message>
        <source>Range &amp;drop:</source>
        <translation>Rückschaltun&amp;g:</translation>
    </message>
    <message>
        <source>&amp;Update every:</source>
        <translation>Abfrage&amp;intervall:</translation>
    </message>
    <message>
        <source>Not available here: %1. A lost meter&apos;s port is still looked at again; a meter plugged into another port must be found with Scan</source>
        <translation>Hier nicht verfügbar: %1. Die Schnittstelle eines verlorenen Messgeräts wird weiter geprüft; ein an einer anderen Schnittstelle eingestecktes Messgerät muss mit „Suchen“ gefunden werden</translation>
    </message>
</context>
<context>
    <name>BNQsosDialog</name>
    <message>
        <source>QSOs</source>
        <translation>QSOs</translation>
    </message>
    <message>
        <source>Time on</source>
        <translation>Beginn</translation>
    </message>
    <message>
        <source>Call</source>
        <translation>Rufzeichen</translation>
    </message>
    <message>
        <source>Mode</source>
        <translation>Betriebsart</translation>
    </message>
    <message>
        <source>Band</source>
        <translation>Band</translation>
    </message>
    <message>
        <source>Average</source>
        <translation>Mittelwert</translation>
    </message>
    <message>
        <source>Peak</source>
        <translation>Spitzenwert</translation>
    </message>
    <message>
        <source>Highest SWR</source>
        <translation>Höchstes SWV</translation>
    </message>
    <message>
        <source>Typed</source>
        <translation>Eingegeben</translation>
    </message>
    <message>
        <source>The last QSOs with their measured power</source>
        <translation>Die letzten QSOs mit ihrer gemessenen Leistung</translation>
    </message>
    <message>
        <source>QSOs come from WSJT-X: listen for it with --wsjtx or the setting wsjtxAddress.</source>
        <translation>QSOs kommen von WSJT-X: mit --wsjtx oder der Einstellung wsjtxAddress darauf hören.</translation>
    </message>
    <message>
        <source>none measured</source>
        <translation>nicht gemessen</translation>
    </message>
</context>
<context>
    <name>BNTripSettingsPanel</name>
    <message>
        <source>Trip</source>
        <translation>Schutzabschaltung</translation>
    </message>
    <message>
        <source>Stop the transmitter at a high S&amp;WR</source>
        <translation>Sender bei hohem SWV abs&amp;chalten</translation>
    </message>
    <message>
        <source>A trip unkeys the radio and stays until acknowledged; it is not the amplifier&apos;s own protection</source>
        <translation>Eine Schutzabschaltung tastet das Funkgerät aus und bleibt bis zur Quittierung bestehen; sie ersetzt nicht den Schutz der Endstufe</translation>
    </message>
    <message>
        <source>The trip comes when the SWR stays at or above this</source>
        <translation>Die Abschaltung erfolgt, wenn das SWV auf oder über diesem Wert bleibt</translation>
    </message>
    <message>
        <source>At or above this SWR the trip comes at once</source>
        <translation>Ab diesem SWV erfolgt die Abschaltung sofort</translation>
    </message>
    <message>
        <source>The SWR must stay at or above the trip&apos;s SWR this long</source>
        <translation>So lange muss das SWV auf oder über der Abschaltschwelle bleiben</translation>
    </message>
    <message>
        <source>Readings this soon after keying are not counted: a tuner needs the time</source>
        <translation>Messwerte so kurz nach dem Tasten zählen nicht: ein Tuner braucht die Zeit</translation>
    </message>
    <message>
        <source>Halt WS&amp;JT-X&apos;s transmission</source>
        <translation>Sendung von WS&amp;JT-X anhalten</translation>
    </message>
    <message>
        <source>The trip&apos;s SWR</source>
        <translation>Die Abschaltschwelle (SWV)</translation>
    </message>
    <message>
        <source>The SWR that trips at once</source>
        <translation>Die Schwelle für die sofortige Abschaltung (SWV)</translation>
    </message>
    <message>
        <source>How long the SWR must stay high</source>
        <translation>Die Mindestdauer</translation>
    </message>
    <message>
        <source>The grace after keying</source>
        <translation>Die Karenzzeit nach dem Tasten</translation>
    </message>
    <message>
        <source> s</source>
        <translation> s</translation>
    </message>
    <message>
        <source>Tr&amp;ip at SWR:</source>
        <translation>Abschaltung ab SW&amp;V:</translation>
    </message>
    <message>
        <source>Lasting at l&amp;east:</source>
        <translation>Dauer m&amp;indestens:</translation>
    </message>
    <message>
        <source>At on&amp;ce at SWR:</source>
        <translation>So&amp;fort ab SWV:</translation>
    </message>
    <message>
        <source>Grace after ke&amp;ying:</source>
        <translation>&amp;Karenzzeit nach dem Tasten:</translation>
    </message>
    <message>
        <source>On a trip:</source>
        <translation>Bei einer Abschaltung:</translation>
    </message>
    <message>
        <source>Runs %1, with the trip&apos;s values in BRINTLE_TRIP_ variables</source>
        <translation>Führt %1 aus, mit den Werten der Abschaltung in BRINTLE_TRIP_-Variablen</translation>
    </message>
    <message>
        <source>Set &quot;stationTripCommand&quot; in the settings file to a list of arguments first</source>
        <translation>Zuerst „stationTripCommand“ in der Einstellungsdatei als Liste von Argumenten setzen</translation>
    </message>
    <message>
        <source>%1 must be a number from %2 to %3; &quot;%4&quot; was not taken</source>
        <translation>%1 muss eine Zahl von %2 bis %3 sein; „%4“ wurde nicht übernommen</translation>
    </message>
    <message>
        <source>This alarm trips too; its limit is set under Alarm</source>
        <translation>Auch dieser Alarm schaltet ab; seine Grenze wird unter Alarm eingestellt</translation>
    </message>
    <message>
        <source>Trip also on:</source>
        <translation>Abschalten auch bei:</translation>
    </message>
    <message>
        <source>No action can act: no rigctld, no WSJT-X and no command are set up. A trip will only be shown: stop transmitting yourself.</source>
        <translation>Keine Aktion kann handeln: weder rigctld noch WSJT-X noch ein Befehl sind eingerichtet. Eine Abschaltung wird nur angezeigt: hören Sie selbst auf zu senden.</translation>
    </message>
    <message>
        <source>&amp;Unkey the radio (rigctld)</source>
        <translation>Funk&amp;gerät austasten (rigctld)</translation>
    </message>
    <message>
        <source>Run the trip comman&amp;d</source>
        <translation>A&amp;bschaltbefehl ausführen</translation>
    </message>
    <message>
        <source>Forward power a&amp;bove its limit</source>
        <translation>Vorlaufl&amp;eistung über ihrer Grenze</translation>
    </message>
    <message>
        <source>Ref&amp;lected power above its limit</source>
        <translation>Rückla&amp;ufleistung über ihrer Grenze</translation>
    </message>
    <message>
        <source>&amp;The meter lost while transmitting</source>
        <translation>Kein Mess&amp;wert beim Senden</translation>
    </message>
</context>
</TS>
