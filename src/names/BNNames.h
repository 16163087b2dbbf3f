// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Every name that two places must spell alike: the user-settings keys and the
// observable properties. Include this instead of writing the text, so that one
// search finds every reader and writer of a name and a typo does not compile.

// User-settings keys.
inline constexpr const char* kBNSettingAutomaticRanging = "automaticRanging";
inline constexpr const char* kBNSettingWriteSettingsToFlash = "writeSettingsToFlash";
inline constexpr const char* kBNSettingUpdateIndexIntervals = "updateIndexIntervals";
inline constexpr const char* kBNSettingUpdateIntervalIndex = "updateIntervalIndex";
inline constexpr const char* kBNSettingUpdateInterval = "updateInterval";
inline constexpr const char* kBNSettingSerialPort = "kSerialPort";
inline constexpr const char* kBNSettingLoggingLevel = "loggingLevel";

// Observable properties of BNDisplayModel.
inline constexpr const char* kBNPropertyForwardValue = "forwardValue";
inline constexpr const char* kBNPropertyForwardValueLabel = "forwardValueLabel";
inline constexpr const char* kBNPropertyForwardMinValue = "forwardMinValue";
inline constexpr const char* kBNPropertyForwardMaxValue = "forwardMaxValue";
inline constexpr const char* kBNPropertyForwardMinLabel = "forwardMinLabel";
inline constexpr const char* kBNPropertyForwardMidLabel = "forwardMidLabel";
inline constexpr const char* kBNPropertyForwardMaxLabel = "forwardMaxLabel";
inline constexpr const char* kBNPropertyReverseValue = "reverseValue";
inline constexpr const char* kBNPropertyReverseValueLabel = "reverseValueLabel";
inline constexpr const char* kBNPropertyReverseMinValue = "reverseMinValue";
inline constexpr const char* kBNPropertyReverseMaxValue = "reverseMaxValue";
inline constexpr const char* kBNPropertyReverseMinLabel = "reverseMinLabel";
inline constexpr const char* kBNPropertyReverseMidLabel = "reverseMidLabel";
inline constexpr const char* kBNPropertyReverseMaxLabel = "reverseMaxLabel";
inline constexpr const char* kBNPropertySwrValue = "swrValue";
inline constexpr const char* kBNPropertySwrLabel = "swrLabel";
inline constexpr const char* kBNPropertyVersion = "version";
inline constexpr const char* kBNPropertyIsConnected = "isConnected";
inline constexpr const char* kBNPropertyConnectedImage = "connectedImage";
inline constexpr const char* kBNPropertyUpdateInterval = "updateInterval";
inline constexpr const char* kBNPropertyCurrentRange = "currentRange";
inline constexpr const char* kBNPropertyLedType = "ledType";
inline constexpr const char* kBNPropertySerialType = "serialType";
inline constexpr const char* kBNPropertyLedDecayRate = "ledDecayRate";
inline constexpr const char* kBNPropertyRangeDropRate = "rangeDropRate";
inline constexpr const char* kBNPropertySerialControl = "serialControl";

// Observable properties of BNSerialControl.
inline constexpr const char* kBNPropertySerialPort = "serialPort";
inline constexpr const char* kBNPropertySerialControlState = "serialControlState";

// The station features' own settings (not the meter's).
inline constexpr const char* kBNSettingPeakHoldSeconds = "stationPeakHoldSeconds";  // 0: until reset
inline constexpr const char* kBNSettingSwrAlarmThreshold = "stationSwrAlarmThreshold";
inline constexpr const char* kBNSettingSwrAlarmMinimumWatts = "stationSwrAlarmMinimumWatts";  // absent: 1% of full scale
inline constexpr const char* kBNSettingSwrAlarmPersistenceSeconds = "stationSwrAlarmPersistenceSeconds";

// Observable properties of BNStation.
inline constexpr const char* kBNPropertyPeakForwardValue = "peakForwardValue";
inline constexpr const char* kBNPropertyPeakReverseValue = "peakReverseValue";
inline constexpr const char* kBNPropertyAlarm = "alarm";
inline constexpr const char* kBNPropertyReversed = "reversed";  // reverse power above forward
inline constexpr const char* kBNPropertyRecording = "recording";
inline constexpr const char* kBNPropertyHistory = "history";  // a sample was added

// The window's own settings.
inline constexpr const char* kBNSettingHistoryMinutes = "windowHistoryMinutes";
inline constexpr const char* kBNSettingWindowGeometry = "windowGeometry";
inline constexpr const char* kBNSettingWindowCompact = "windowCompact";
inline constexpr const char* kBNSettingWindowHistory = "windowHistory";
inline constexpr const char* kBNSettingRecordingFile = "windowRecordingFile";
inline constexpr const char* kBNSettingAlarmSound = "windowAlarmSound";  // off unless asked

// Finding the meter again when it is plugged back in; on unless turned off.
inline constexpr const char* kBNSettingReconnect = "linkReconnect";

// The remote station's own settings.
inline constexpr const char* kBNSettingMqttUrl = "mqttUrl";
inline constexpr const char* kBNSettingMqttMeterId = "mqttMeterId";
inline constexpr const char* kBNSettingMqttRemoteControl = "mqttRemoteControl";  // off unless asked

// The radio beside the meter: rigctld, WSJT-X, and the band plan.
inline constexpr const char* kBNSettingRigctldAddress = "rigctldAddress";  // [HOST][:PORT]; absent: no radio
inline constexpr const char* kBNSettingWsjtxAddress = "wsjtxAddress";
inline constexpr const char* kBNSettingWsjtxId = "wsjtxId";  // the WSJT-X instance followed; the first heard without it
inline constexpr const char* kBNSettingQsoForward = "qsoForward";  // ADDR:PORT of a logger that listens for WSJT-X
inline constexpr const char* kBNSettingBandPlanRegion = "bandPlanRegion";  // IARU region 1, 2 or 3

// Observable properties of the radio's clients, and of BNStation, which passes them on.
inline constexpr const char* kBNPropertyFrequency = "frequency";        // Hz, or none
inline constexpr const char* kBNPropertyTransmitting = "transmitting";  // or none while unknown
inline constexpr const char* kBNPropertyRigConnected = "rigConnected";
inline constexpr const char* kBNPropertyWsjtxInstances = "wsjtxInstances";  // an instance heard or forgotten
inline constexpr const char* kBNPropertyRadioLink = "radioLink";  // "rigctld connected", ..., "none"
inline constexpr const char* kBNPropertyBand = "band";  // "20m", "out of band", or none

// The web server's own settings: "[ADDR:]PORT", off when absent.
inline constexpr const char* kBNSettingHttpListen = "httpListen";
inline constexpr const char* kBNSettingHttpAllowedHosts = "httpAllowedHosts";

// The amplifier control server (Hamlib's ampctld protocol): "[ADDR:]PORT", off when absent.
inline constexpr const char* kBNSettingAmpctldListen = "ampctldListen";

// The alarms beside SWR, each of which may trip.
inline constexpr const char* kBNSettingForwardPowerLimit = "forwardPowerLimit";      // W; absent: off
inline constexpr const char* kBNSettingReflectedPowerLimit = "reflectedPowerLimit";  // W; absent: off
inline constexpr const char* kBNSettingMeterLostWhileTransmittingSeconds = "meterLostWhileTransmittingSeconds";
inline constexpr const char* kBNPropertyAlarms = "alarms";  // the causes of the alarms that stand

// The trip: an SWR alarm that stops the transmitter, latched until acknowledged.
inline constexpr const char* kBNSettingTripThreshold = "stationTripThreshold";  // absent: no trip
inline constexpr const char* kBNSettingTripHardThreshold = "stationTripHardThreshold";
inline constexpr const char* kBNSettingTripPersistence = "stationTripPersistence";  // seconds
inline constexpr const char* kBNSettingTripGraceSeconds = "stationTripGraceSeconds";
inline constexpr const char* kBNSettingTripActions = "stationTripActions";  // "unkey", "haltWsjtx", "command"
inline constexpr const char* kBNSettingTripCommand = "stationTripCommand";  // a list of arguments
inline constexpr const char* kBNSettingTripCauses = "stationTripCauses";  // "swr", "forward", "reflected", "meterLost", "pair"
inline constexpr const char* kBNPropertyTrip = "trip";
inline constexpr const char* kBNPropertyTripCause = "tripCause";  // "swr", "forward", "reflected", "meterLost"
inline constexpr const char* kBNPropertyTripActions = "tripActions";
inline constexpr const char* kBNPropertyTripCannotAct = "tripCannotAct";  // on, with no action able to act  // what the trip's actions did, as texts
inline constexpr const char* kBNSettingDriftMargin = "stationDriftMargin";  // SWR above a band's 30-day median
inline constexpr const char* kBNPropertyDrift = "drift";                     // the bands whose SWR drifts
inline constexpr const char* kBNPropertyQso = "qso";  // a QSO was logged
