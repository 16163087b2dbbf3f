// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/BNWebPage.h"

// Everything inline (the Content-Security-Policy allows nothing else): the
// page must work on a shack network with no internet. The bands and words
// follow the window's meter panel.
std::string_view BNWebPage() {
    return R"page(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="color-scheme" content="light dark">
<title>Brintle Control</title>
<style>
:root { --bg: #f4f5f7; --card: #ffffff; --text: #1b1f24; --muted: #69717c; --track: #e2e5ea;
        --fwd: #2f6fd6; --rev: #8a5cd0; --good: #1f7a34; --fair: #8a5a00; --high: #b42323; --line: #d5d9df; }
@media (prefers-color-scheme: dark) {
  :root { --bg: #111417; --card: #1b2026; --text: #e8ebef; --muted: #9aa3ad; --track: #2c333b;
          --fwd: #5b9bff; --rev: #b48cff; --good: #47c266; --fair: #f0a91c; --high: #ff5c5c; --line: #333a42; }
}
* { box-sizing: border-box; }
[hidden] { display: none !important; }
html, body { margin: 0; background: var(--bg); color: var(--text);
  font-family: system-ui, -apple-system, "Segoe UI", Roboto, "DejaVu Sans", sans-serif; }
body { padding: 12px; max-width: 1400px; margin: 0 auto; }
header { display: flex; flex-wrap: wrap; align-items: center; gap: 8px 14px; margin-bottom: 12px; }
h1 { font-size: 1.1rem; margin: 0; font-weight: 600; }
.pill { display: inline-flex; align-items: center; gap: 6px; padding: 3px 10px; border-radius: 999px;
  background: var(--card); border: 1px solid var(--line); font-size: .9rem; min-width: 0; overflow-wrap: anywhere; }
.dot { width: 10px; height: 10px; border-radius: 50%; background: var(--muted); flex: none; }
.connected .dot { background: var(--good); } .scanning .dot { background: var(--fair); } .disconnected .dot { background: var(--high); }
.muted { color: var(--muted); font-size: .85rem; overflow-wrap: anywhere; }
.banner { display: none; padding: 10px 14px; border-radius: 8px; margin-bottom: 12px; font-weight: 700; }
.banner.on { display: block; }
#alarm { background: var(--high); color: #fff; }
#reversed { background: var(--fair); color: var(--bg); }
#stale { background: var(--track); color: var(--text); font-weight: 600; }
#trip { background: #000; color: #fff; border: 3px dashed var(--high); }
#cannotAct { color: var(--high); font-weight: 600; }
h2 .mode { font-weight: 400; font-size: 0.8em; color: var(--muted, inherit); margin-left: 0.4em; }
main { display: grid; gap: 12px; grid-template-columns: 1fr; }
.card { background: var(--card); border: 1px solid var(--line); border-radius: 12px; padding: 14px 16px; min-width: 0; }
.card h2 { margin: 0; font-size: .9rem; font-weight: 600; color: var(--muted); text-transform: uppercase; letter-spacing: .06em; }
.reading { font-size: clamp(2.6rem, 13vw, 5.5rem); font-weight: 700; line-height: 1.05; font-variant-numeric: tabular-nums;
  white-space: nowrap; }
.unit { font-size: .45em; font-weight: 600; color: var(--muted); margin-left: .15em; }
.over { color: var(--high); }
.bar { position: relative; height: 22px; background: var(--track); border-radius: 6px; margin: 10px 0 4px; overflow: hidden; }
.fill { position: absolute; inset: 0 auto 0 0; width: 0; border-radius: 6px; }
#forwardFill { background: var(--fwd); } #reverseFill { background: var(--rev); }
.peak { position: absolute; top: 0; bottom: 0; width: 3px; background: var(--text); opacity: .75; display: none; }
.cap { position: absolute; top: 0; bottom: 0; right: 0; width: 8px; background: var(--high); display: none; }
.scale { display: flex; justify-content: space-between; font-size: .8rem; color: var(--muted); font-variant-numeric: tabular-nums; }
.peakline { font-size: .95rem; color: var(--muted); margin-top: 4px; font-variant-numeric: tabular-nums; }
#swrCard .reading { font-size: clamp(3.2rem, 17vw, 7.5rem); }
.band { font-size: 1.3rem; font-weight: 700; }
.good { color: var(--good); } .fair { color: var(--fair); } .high { color: var(--high); } .none { color: var(--muted); }
svg { width: 100%; height: 120px; display: block; margin-top: 8px; }
#sparkForward { stroke: var(--fwd); } #sparkReverse { stroke: var(--rev); } #sparkSwr { stroke: var(--high); }
.legend { display: flex; gap: 14px; font-size: .8rem; color: var(--muted); }
.legend b { display: inline-block; width: 14px; height: 3px; vertical-align: middle; margin-right: 4px; }
.controls { display: grid; grid-template-columns: auto minmax(0, 1fr); gap: 8px 12px; align-items: center; margin-top: 10px; }
.controls label { font-weight: 600; }
.controls select, .controls input, .controls button { font: inherit; padding: 8px 10px; min-height: 44px; border-radius: 8px;
  border: 1px solid var(--line); background: var(--bg); color: var(--text); max-width: 100%; }
.controls select, #token { width: 100%; }
.tokenRow { display: flex; flex-wrap: wrap; gap: 8px; min-width: 0; }
code { overflow-wrap: anywhere; }
.controls button { cursor: pointer; font-weight: 600; }
.answer { grid-column: 2; font-size: .85rem; min-height: 1em; margin-top: -4px; overflow-wrap: anywhere; }
.answer.refused { color: var(--high); font-weight: 600; }
footer { margin-top: 12px; }
.stale .reading, .stale .bar, .stale .band { opacity: .45; }
@media (min-width: 700px) {
  main { grid-template-columns: 1fr 1fr; }
  #swrCard { grid-column: 1 / -1; display: flex; align-items: center; gap: 28px; flex-wrap: wrap; }
  #historyCard, #controlCard { grid-column: 1 / -1; }
}
@media (min-width: 1100px) {
  main { grid-template-columns: 1fr 1fr 1fr; }
  #swrCard { grid-column: auto; display: block; }
  .reading { font-size: clamp(3rem, 5.5vw, 6rem); }
  #swrCard .reading { font-size: clamp(3.5rem, 7vw, 8rem); }
  svg { height: 160px; }
}
</style>
</head>
<body>
<header>
  <h1>Brintle Control</h1>
  <span id="link" class="pill disconnected"><span class="dot"></span><span id="linkText">Connecting</span></span>
  <span id="radio" class="pill" hidden></span>
  <span id="version" class="muted"></span>
</header>
<div id="trip" class="banner" role="alert"></div>
<div id="alarm" class="banner" role="alert"></div>
<div id="reversed" class="banner" role="alert">Reverse power is above forward: is the coupler connected the wrong way round?</div>
<div id="stale" class="banner" role="status"></div>
<main id="main">
  <section class="card" id="forwardCard">
    <h2>Forward<span class="mode" id="forwardMode"></span></h2>
    <div class="reading" id="forward">&ndash;</div>
    <div class="bar"><div class="fill" id="forwardFill"></div><div class="peak" id="forwardPeakMark"></div><div class="cap" id="forwardCap"></div></div>
    <div class="scale"><span id="forwardMin"></span><span id="forwardMid"></span><span id="forwardMax"></span></div>
    <div class="peakline" id="forwardPeak"></div>
  </section>
  <section class="card" id="reverseCard">
    <h2>Reverse<span class="mode" id="reverseMode"></span></h2>
    <div class="reading" id="reverse">&ndash;</div>
    <div class="bar"><div class="fill" id="reverseFill"></div><div class="peak" id="reversePeakMark"></div><div class="cap" id="reverseCap"></div></div>
    <div class="scale"><span id="reverseMin"></span><span id="reverseMid"></span><span id="reverseMax"></span></div>
    <div class="peakline" id="reversePeak"></div>
  </section>
  <section class="card" id="swrCard">
    <div><h2>SWR</h2><div class="reading none" id="swr">&ndash;</div></div>
    <div class="band none" id="band">no reading</div>
  </section>
  <section class="card" id="historyCard">
    <h2>Last 15 minutes</h2>
    <svg id="spark" viewBox="0 0 600 120" preserveAspectRatio="none" aria-label="Forward and reverse power and SWR, last 15 minutes">
      <polyline id="sparkForward" fill="none" stroke-width="2" vector-effect="non-scaling-stroke" points=""/>
      <polyline id="sparkReverse" fill="none" stroke-width="2" vector-effect="non-scaling-stroke" points=""/>
      <polyline id="sparkSwr" fill="none" stroke-width="2" stroke-dasharray="6 3" vector-effect="non-scaling-stroke" points=""/>
    </svg>
    <div class="legend"><span><b style="background:var(--fwd)"></b>forward</span><span><b style="background:var(--rev)"></b>reverse</span><span><b style="background:var(--high)"></b>SWR (dashed)</span><span id="sparkScale"></span></div>
  </section>
  <section class="card" id="controlCard" aria-labelledby="controlTitle">
    <h2 id="controlTitle">Control</h2>
    <p id="cannotAct" hidden>The trip is on, but no action can act: no rigctld, no WSJT-X and no command are set up.
      A trip will only be shown: stop transmitting yourself.</p>
    <p id="readOnly" class="muted">Read only. To change settings from here, start brintle-control with
      <code>--http-token-file FILE</code> (or <code>BRINTLE_HTTP_TOKEN</code>) and enter that token below.
      It is kept in this browser tab only.</p>
    <form id="tokenForm" class="controls" autocomplete="off">
      <label for="token">Token</label>
      <span class="tokenRow"><input id="token" type="password" autocomplete="off"><button type="submit" id="useToken">Use token</button>
        <button type="button" id="forgetToken" hidden>Forget token</button></span>
      <span class="answer" id="tokenAnswer" role="status"></span>
    </form>
    <div id="controls" class="controls" hidden>
      <label for="acknowledge">Trip</label>
      <span><button type="button" id="acknowledge">Acknowledge trip</button></span>
      <span class="answer" id="acknowledgeAnswer" role="status"></span>
      <label for="range">Range</label>
      <select id="range"><option value="auto">Automatic</option><option value="0">1.4 W</option>
        <option value="1">14 W</option><option value="2">140 W</option></select>
      <span class="answer" id="rangeAnswer" role="status"></span>
      <label for="stationSwrAlarmThreshold">SWR alarm at</label>
      <input id="stationSwrAlarmThreshold" type="number" min="1.2" max="10" step="0.1" inputmode="decimal">
      <span class="answer" id="stationSwrAlarmThresholdAnswer" role="status"></span>
      <label for="stationTripThreshold">Trip at SWR</label>
      <input id="stationTripThreshold" type="number" min="1.2" max="20" step="0.1" inputmode="decimal">
      <span class="answer" id="stationTripThresholdAnswer" role="status"></span>
      <label for="updateIntervalIndex">Interval</label>
      <select id="updateIntervalIndex"><option value="1">0.25 s</option><option value="2">0.5 s</option>
        <option value="3">1 s</option><option value="4">2 s</option><option value="5">5 s</option></select>
      <span class="answer" id="updateIntervalIndexAnswer" role="status"></span>
      <label for="ledType">Display shows</label>
      <select id="ledType"><option value="0">average</option><option value="1">peak</option></select>
      <span class="answer" id="ledTypeAnswer" role="status"></span>
      <label for="serialType">Serial output</label>
      <select id="serialType"><option value="0">average</option><option value="1">peak</option></select>
      <span class="answer" id="serialTypeAnswer" role="status"></span>
      <label for="ledDecayRate">Display decay</label>
      <select id="ledDecayRate"><option value="0">slow</option><option value="1">medium</option><option value="2">fast</option></select>
      <span class="answer" id="ledDecayRateAnswer" role="status"></span>
      <label for="rangeDropRate">Range drop</label>
      <select id="rangeDropRate"><option value="0">slow</option><option value="1">medium</option><option value="2">fast</option></select>
      <span class="answer" id="rangeDropRateAnswer" role="status"></span>
    </div>
  </section>
</main>
<p class="muted" id="qso" role="status" hidden></p>
<footer class="muted" id="updated"></footer>
<script>
"use strict";
const $ = (id) => document.getElementById(id);
// The page in the browser's language: German where the browser asks for it,
// in the window's words where the texts are the same; English otherwise.
const GERMAN = /^de\b/i.test((navigator.languages && navigator.languages[0]) || navigator.language || "");
const DE = {
  "Connecting": "Verbinde", "Connected": "Verbunden", "Disconnected": "Getrennt", "Scanning": "Suche",
  "Reverse power is above forward: is the coupler connected the wrong way round?":
    "R\u00fccklaufleistung \u00fcber der Vorlaufleistung: ist der Koppler verkehrt herum angeschlossen?",
  "Forward": "Vorlauf", "Reverse": "R\u00fccklauf", "SWR": "SWV", "no reading": "keine Messung",
  "good": "gut", "fair": "m\u00e4\u00dfig", "high": "hoch", "high (open or short)": "hoch (offen oder Kurzschluss)",
  "reversed": "vertauscht", "Last 15 minutes": "Letzte 15 Minuten", "forward": "Vorlauf", "reverse": "R\u00fccklauf",
  "SWR (dashed)": "SWV (gestrichelt)", "Control": "Steuerung",
  "Forward and reverse power and SWR, last 15 minutes": "Vorlauf- und R\u00fccklaufleistung und SWV, letzte 15 Minuten",
  "The trip is on, but no action can act: no rigctld, no WSJT-X and no command are set up. A trip will only be shown: stop transmitting yourself.":
    "Die Schutzabschaltung ist an, aber keine Aktion kann handeln: weder rigctld noch WSJT-X noch ein Befehl sind eingerichtet. Eine Abschaltung wird nur angezeigt: h\u00f6ren Sie selbst auf zu senden.",
  "Read only. To change settings from here, start brintle-control with":
    "Nur lesen. Um hier Einstellungen zu \u00e4ndern, starten Sie brintle-control mit",
  "(or": "(oder", ") and enter that token below. It is kept in this browser tab only.":
    ") und geben Sie dieses Token unten ein. Es bleibt nur in diesem Browser-Tab.",
  "Token": "Token", "Use token": "Token verwenden", "Forget token": "Token vergessen", "Trip": "Schutzabschaltung",
  "Acknowledge trip": "Abschaltung quittieren", "Range": "Bereich", "Automatic": "Automatisch",
  "SWR alarm at": "SWV-Alarm ab", "Trip at SWR": "Abschaltung ab SWV", "Interval": "Intervall",
  "Display shows": "Anzeige zeigt", "average": "Mittelwert", "peak": "Spitze", "Serial output": "Serielle Ausgabe",
  "Display decay": "Anzeige-Abklingen", "slow": "langsam", "medium": "mittel", "fast": "schnell",
  "Range drop": "R\u00fcckschaltung", "Meter version %1": "Messger\u00e4t Version %1", "peak %1 W": "Spitze %1 W",
  "peak \u2013": "Spitze \u2013", "high SWR": "hohes SWV", "forward power above the limit": "Vorlaufleistung \u00fcber der Grenze",
  "reflected power above the limit": "R\u00fccklaufleistung \u00fcber der Grenze",
  "meter lost while transmitting": "Messger\u00e4t beim Senden verloren",
  "TRIP (%1): %2. It stands until the trip is acknowledged.":
    "ABSCHALTUNG (%1): %2. Sie bleibt bestehen, bis sie quittiert wird.",
  "SWR ALARM: %1. Check the antenna and the feed line.": "SWV-ALARM: %1. Antenne und Speiseleitung pr\u00fcfen.",
  "FORWARD POWER ALARM: %1, above its limit. Is the amplifier overdriven?":
    "ALARM VORLAUFLEISTUNG: %1, \u00fcber ihrer Grenze. Wird der Verst\u00e4rker \u00fcbersteuert?",
  "REFLECTED POWER ALARM: %1 reflected, above its limit. Check the antenna and the feed line.":
    "ALARM R\u00dcCKLAUFLEISTUNG: %1 R\u00fccklauf, \u00fcber ihrer Grenze. Antenne und Speiseleitung pr\u00fcfen.",
  "METER LOST WHILE TRANSMITTING: no reading while the radio transmits: the station transmits blind.":
    "MESSGER\u00c4T BEIM SENDEN VERLOREN: keine Messung, w\u00e4hrend das Funkger\u00e4t sendet: die Station sendet blind.",
  "No connection to brintle-control: trying again. The readings shown are old.":
    "Keine Verbindung zu brintle-control: neuer Versuch. Die angezeigten Messwerte sind alt.",
  "The meter is not connected: the readings shown are its last.":
    "Das Messger\u00e4t ist nicht verbunden: angezeigt werden seine letzten Messwerte.",
  "No reading for %1 s: the readings shown are old.": "Seit %1 s keine Messung: die angezeigten Messwerte sind alt.",
  "Last reading %1": "Letzte Messung %1", "sending\u2026": "sende\u2026",
  "The token was refused: enter it again.": "Das Token wurde abgelehnt: geben Sie es erneut ein.",
  "Refused: %1": "Abgelehnt: %1", "Not sent: no connection to brintle-control.": "Nicht gesendet: keine Verbindung zu brintle-control.",
  "Enter the token first.": "Geben Sie zuerst das Token ein.",
  "no action is set up: stop transmitting yourself": "keine Aktion ist eingerichtet: h\u00f6ren Sie selbst auf zu senden",
  "asked WSJT-X to halt": "WSJT-X wurde gebeten anzuhalten",
  "unkeyed through rigctld, PTT read back off": "\u00fcber rigctld ausgetastet, PTT liest aus",
  "rigctld did not answer: the transmitter may still be on": "rigctld antwortete nicht: der Sender ist wom\u00f6glich noch an",
  "T 0 sent through rigctld, but the PTT still reads on: the transmitter is still on":
    "T 0 \u00fcber rigctld gesendet, aber die PTT liest noch an: der Sender ist noch an",
};
// A text in the page's language, its %1, %2 filled in.
function t(text, ...values) {
  let shown = (GERMAN && DE[text]) || text;
  values.forEach((value, i) => { shown = shown.split("%" + (i + 1)).join(value); });
  return shown;
}
// The page's own texts, once: each text node and label whose words are in the catalogue.
function translatePage() {
  if (!GERMAN) return;
  document.documentElement.lang = "de";
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const words = node.nodeValue.replace(/\s+/g, " ").trim();
    if (words && DE[words]) node.nodeValue = node.nodeValue.replace(/\S[\s\S]*\S|\S/, DE[words]);
  }
  for (const element of document.querySelectorAll("[aria-label]")) {
    const label = element.getAttribute("aria-label");
    if (DE[label]) element.setAttribute("aria-label", DE[label]);
  }
}

const WINDOW_MS = 15 * 60 * 1000;
let history = [];       // {t, f, r, s, c}
let last = null;        // the last state
let lastAt = 0;         // when it came (the browser's clock)
let streamOpen = false;

function watts(label) { return label ? label.replace(/\s*W$/, "") : "\u2013"; }
function bandOf(state) {
  if (!state.isConnected) return ["none", ""];
  if (state.reversed) return ["none", "reversed"];
  const label = state.swrLabel;
  if (label === "inf") return ["high", "high (open or short)"];
  const shown = parseFloat(label);
  if (isNaN(shown)) return state.swrValue === 0 ? ["high", "high"] : ["none", "no reading"];
  if (shown < 1.5) return ["good", "good"];
  if (shown < 3.0) return ["fair", "fair"];
  return ["high", "high"];
}
function showBar(name, value, peak, max) {
  const fraction = max > 0 ? Math.min(value / max, 1) : 0;
  $(name + "Fill").style.width = (fraction * 100) + "%";
  $(name + "Cap").style.display = max > 0 && value > max ? "block" : "none";
  $(name).classList.toggle("over", max > 0 && value > max);
  const mark = $(name + "PeakMark");
  if (peak !== null && peak !== undefined && max > 0) {
    mark.style.display = "block";
    mark.style.left = "calc(" + (Math.min(peak / max, 1) * 100) + "% - 2px)";
  } else {
    mark.style.display = "none";
  }
}
function number(value) {
  if (value === null || value === undefined) return "";
  return (Math.round(value * 100) / 100).toFixed(2);
}
function show(state) {
  last = state;
  lastAt = Date.now();
  const connected = state.isConnected;
  const picture = state.connectedImage || "Disconnected";
  $("link").className = "pill " + (connected ? "connected" : picture === "Scanning" ? "scanning" : "disconnected");
  $("linkText").textContent = t(connected ? "Connected" : picture) + (state.serialPort ? " \u00b7 " + state.serialPort : "");
  $("version").textContent = state.version ? t("Meter version %1", state.version.trim()) : "";
  const radio = [];
  if (state.band) radio.push(state.band);
  if (typeof state.frequency === "number") radio.push((state.frequency / 1e6).toFixed(3) + " MHz");
  if (state.transmitting === true) radio.push("TX");
  $("radio").hidden = radio.length === 0;
  $("radio").textContent = radio.join(" \u00b7 ");
  $("forward").innerHTML = "";
  $("forward").append(watts(state.forwardValueLabel));
  $("reverse").innerHTML = "";
  $("reverse").append(watts(state.reverseValueLabel));
  for (const name of ["forward", "reverse"]) {
    const unit = document.createElement("span");
    unit.className = "unit"; unit.textContent = "W";
    $(name).append(unit);
    $(name + "Min").textContent = state[name + "MinLabel"] || "";
    $(name + "Mid").textContent = state[name + "MidLabel"] || "";
    $(name + "Max").textContent = state[name + "MaxLabel"] || "";
    const peak = state["peak" + name[0].toUpperCase() + name.slice(1) + "Value"];
    $(name + "Peak").textContent = peak === null || peak === undefined ? t("peak \u2013") : t("peak %1 W", number(peak));
    showBar(name, state[name + "Value"] || 0, peak, state[name + "MaxValue"] || 0);
  }
  const [band, word] = bandOf(state);
  $("swr").textContent = state.swrLabel || "\u2013";
  $("swr").className = "reading " + band;
  $("band").textContent = t(word);
  $("band").className = "band " + band;
  const mode = !connected ? "" : t(state.serialType === 1 ? "peak" : "average");
  $("forwardMode").textContent = mode;
  $("reverseMode").textContent = mode;
  $("trip").textContent = state.trip ? tripSentence(state) : "";
  $("trip").classList.toggle("on", !!state.trip);
  $("cannotAct").hidden = !state.tripCannotAct;
  const alarms = state.alarms || (state.alarm ? ["swr"] : []);
  $("alarm").textContent = alarms.map(cause => alarmSentence(cause, state)).join(" ");
  $("alarm").classList.toggle("on", alarms.length > 0);
  $("reversed").classList.toggle("on", !!state.reversed);
  if (state.event === "reply" || state.event === undefined) {
    history.push({t: Date.parse(state.time) || Date.now(), f: state.forwardValue, r: state.reverseValue,
      s: state.swrValue, c: connected});
  } else if (!connected) {
    history.push({t: Date.parse(state.time) || Date.now(), f: 0, r: 0, s: 0, c: false});
  }
  followControls(state);
  staleCheck();
  drawHistory();
}
const TRIP_CAUSES = {swr: "high SWR", forward: "forward power above the limit",
  reflected: "reflected power above the limit", meterLost: "meter lost while transmitting"};
function tripSentence(state) {
  const actions = (state.tripActions || []).map((action) => t(action)).join("; ");
  return t("TRIP (%1): %2. It stands until the trip is acknowledged.", t(TRIP_CAUSES[state.tripCause] || "high SWR"), actions);
}
function alarmSentence(cause, state) {
  if (cause === "forward") return t("FORWARD POWER ALARM: %1, above its limit. Is the amplifier overdriven?", state.forwardValueLabel);
  if (cause === "reflected") {
    return t("REFLECTED POWER ALARM: %1 reflected, above its limit. Check the antenna and the feed line.", state.reverseValueLabel);
  }
  if (cause === "meterLost") return t("METER LOST WHILE TRANSMITTING: no reading while the radio transmits: the station transmits blind.");
  return t("SWR ALARM: %1. Check the antenna and the feed line.", state.swrLabel);
}
function staleCheck() {
  let why = "";
  const quiet = Date.now() - lastAt;
  if (!streamOpen && (!last || quiet > 3000)) why = t("No connection to brintle-control: trying again. The readings shown are old.");
  else if (last && !last.isConnected) why = t("The meter is not connected: the readings shown are its last.");
  else if (last && quiet > Math.max(3000, 4000 * (last.updateInterval || 0.25)))
    why = t("No reading for %1 s: the readings shown are old.", Math.round(quiet / 1000));
  $("stale").textContent = why;
  $("stale").classList.toggle("on", why !== "");
  $("main").classList.toggle("stale", why !== "");
  // The reading's own time, as the program took it; the browser's clock only without one.
  $("updated").textContent = last ? t("Last reading %1", new Date(Date.parse(last.time) || lastAt).toLocaleTimeString()) : "";
}
// SWR has a scale of its own, from 1 to at least 3 (above 10 is drawn at 10).
const SWR_CEILING = 10;
function swrShown(value) { return typeof value === "number" && value >= 1 ? Math.min(value, SWR_CEILING) : null; }
function drawHistory() {
  const now = Date.now();
  history = history.filter((s) => now - s.t <= WINDOW_MS);
  let top = 0, swrTop = 3;
  for (const s of history) {
    top = Math.max(top, s.f || 0, s.r || 0);
    if (s.c && swrShown(s.s) !== null) swrTop = Math.max(swrTop, swrShown(s.s));
  }
  top = top > 0 ? top * 1.1 : 1;
  const height = {f: (s) => (s.f || 0) / top, r: (s) => (s.r || 0) / top, s: (s) => (swrShown(s.s) - 1) / (swrTop - 1)};
  const lines = {f: "sparkForward", r: "sparkReverse", s: "sparkSwr"};
  // A disconnection (or no SWR: no power) breaks a line: each unbroken run is a polyline of its own.
  const runs = {f: [[]], r: [[]], s: [[]]};
  for (const s of history) {
    for (const key of Object.keys(runs)) {
      const current = runs[key][runs[key].length - 1];
      if (!s.c || (key === "s" && swrShown(s.s) === null)) { if (current.length) runs[key].push([]); continue; }
      const x = 600 - ((now - s.t) / WINDOW_MS) * 600;
      current.push(x.toFixed(1) + "," + (118 - height[key](s) * 116).toFixed(1));
    }
  }
  const svg = $("spark");
  svg.querySelectorAll("polyline[data-extra]").forEach((p) => p.remove());
  for (const key of Object.keys(runs)) {
    const main = $(lines[key]);
    const [first, ...rest] = runs[key].filter((run) => run.length);
    main.setAttribute("points", first ? first.join(" ") : "");
    for (const run of rest) {
      const extra = main.cloneNode();
      extra.removeAttribute("id");
      extra.setAttribute("data-extra", key);
      extra.style.stroke = getComputedStyle(main).stroke;
      extra.setAttribute("points", run.join(" "));
      svg.append(extra);
    }
  }
  $("sparkScale").textContent = "top " + number(top) + " W, SWR 1 to " + swrTop.toFixed(1);
}
async function loadHistory() {
  try {
    const answer = await fetch("api/history?minutes=15", {cache: "no-store"});
    const samples = (await answer.json()).samples || [];
    history = samples.map((s) => ({t: Date.parse(s.time), f: s.forwardValue, r: s.reverseValue, s: s.swrValue,
      c: s.isConnected}))
      .concat(history.filter((s) => samples.length === 0 || s.t > Date.parse(samples[samples.length - 1].time)));
    drawHistory();
  } catch (e) { /* the stream says what is wrong */ }
}
// The last QSO logged, with the power measured while it was made.
function showQso(q) {
  const line = document.getElementById("qso");
  const power = q.measured
    ? q.averageWatts.toFixed(1) + " W average, " + q.peakWatts.toFixed(1) + " W peak" +
      (q.swrMax === null ? "" : ", SWR " + q.swrMax.toFixed(2) + " max")
    : "none measured";
  line.textContent = "Last QSO: " + q.call + " " + q.mode + " " + (q.band || "") + ": " + power +
    (q.typedPower ? " (typed " + q.typedPower + ")" : "");
  line.hidden = false;
}
function connect() {
  const stream = new EventSource("api/events");
  stream.addEventListener("open", () => { streamOpen = true; loadHistory(); staleCheck(); });
  stream.addEventListener("state", (event) => { streamOpen = true; show(JSON.parse(event.data)); });
  stream.addEventListener("qso", (event) => { showQso(JSON.parse(event.data)); });
  // The browser tries again by itself (the server asks for every 2 s).
  stream.addEventListener("error", () => { streamOpen = stream.readyState === EventSource.OPEN; staleCheck(); });
}
// Control: the token lives in this tab's session storage, never in a URL,
// and goes in the Authorization header of each command.
const METER_SETTINGS = ["stationSwrAlarmThreshold", "stationTripThreshold", "updateIntervalIndex", "ledType", "serialType",
  "ledDecayRate", "rangeDropRate"];
function token() { return sessionStorage.getItem("brintleToken") || ""; }
function showControls() {
  const have = token() !== "";
  $("controls").hidden = !have;
  $("readOnly").hidden = have;
  $("forgetToken").hidden = !have;
  $("useToken").hidden = have;
  $("token").hidden = have;
}
function answer(id, text, refused) {
  $(id + "Answer").textContent = text;
  $(id + "Answer").classList.toggle("refused", refused);
}
async function command(id, setting, value) {
  answer(id, t("sending\u2026"), false);
  try {
    const reply = await fetch("api/set/" + setting, {method: "POST", body: value, cache: "no-store",
      headers: {"Authorization": "Bearer " + token()}});
    const text = (await reply.text()).trim();
    if (reply.status === 401) {
      sessionStorage.removeItem("brintleToken");
      showControls();
      answer("token", t("The token was refused: enter it again."), true);
      return false;
    }
    answer(id, reply.ok ? text : t("Refused: %1", text), !reply.ok);
    return reply.ok;
  } catch (e) {
    answer(id, t("Not sent: no connection to brintle-control."), true);
    return false;
  }
}
// The state names the meter's settings and the interval, not the ranging
// mode: the range shows the last choice made here.
const METER_SETTINGS_IN_STATE = ["ledType", "serialType", "ledDecayRate", "rangeDropRate"];
const INTERVALS = [0.25, 0.5, 1, 2, 5];
function followControls(state) {
  const focused = document.activeElement;
  for (const setting of METER_SETTINGS_IN_STATE) {
    if (focused !== $(setting) && Number.isInteger(state[setting])) $(setting).value = String(state[setting]);
  }
  const interval = INTERVALS.indexOf(state.updateInterval);
  if (focused !== $("updateIntervalIndex") && interval >= 0) $("updateIntervalIndex").value = String(interval + 1);
  $("acknowledge").disabled = !state.trip;
}
$("tokenForm").addEventListener("submit", (event) => {
  event.preventDefault();
  const given = $("token").value.trim();
  if (given === "") { answer("token", t("Enter the token first."), true); return; }
  sessionStorage.setItem("brintleToken", given);
  $("token").value = "";
  answer("token", "", false);
  showControls();
});
$("forgetToken").addEventListener("click", () => { sessionStorage.removeItem("brintleToken"); showControls(); });
$("acknowledge").addEventListener("click", () => command("acknowledge", "acknowledge", ""));
$("range").addEventListener("change", async () => {
  const value = $("range").value;
  if (value === "auto") { await command("range", "automaticRanging", "ON"); return; }
  if (await command("range", "automaticRanging", "OFF")) await command("range", "range", value);
});
for (const setting of METER_SETTINGS) {
  $(setting).addEventListener("change", () => command(setting, setting, $(setting).value));
}
translatePage();
showControls();
setInterval(() => { staleCheck(); drawHistory(); }, 1000);
connect();
</script>
</body>
</html>
)page";
}
