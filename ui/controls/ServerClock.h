#pragma once
// The client's running copy of the trading server's clock: the time synchronisation measures
// how far the server's clock is from the local one and stores it here with the monotonic
// counter's value at that moment, so that the server's time of day is read afterwards from the
// counter without asking the server again. Also the three server procedures around it: the
// server's time, the synchronisation statistics and the auction synchronisation.
// User-interface thread only: the requests pump the message loop while they wait.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/DateTime.h"

struct TServerClockData {
    TDateTime LocalTime = 0;   // local time in the middle of the last question
    TDateTime ServerTime = 0;  // the server's answer to it
    double Delta = 0;          // LocalTime - ServerTime, days
    double DeltaSec = 0;
    double DeltaMin = 0;  // seconds, from the server's statistics
    double DeltaMax = 0;
    double Fault = 0;  // half the question's duration, days: the possible error of Delta
    double FaultSec = 0;
    double FaultMin = 0;  // seconds, from the server's statistics
    double FaultMax = 0;
    double FaultAvg = 0;
    double Ratio = 0;  // where the server's time fell inside the question, 0..1; 0 outside
    double RatioMin = 0;
    double RatioMax = 0;
    double RatioAvg = 0;
    std::int64_t Frequency = 0;    // counter ticks per second
    std::int64_t SyncCounter = 0;  // the counter in the middle of the question
    std::function<std::int64_t()> ReadCounter;
};

// The program's clock copy, made by InitHiResClock when the program starts.
extern TServerClockData ServerClock;

// Zeroes the record and makes it read the process clock's monotonic count (platform/Clock.h),
// so that a test's manual clock drives it too.
void InitHiResClock(TServerClockData& clock);
// The server's time of day now, as a fraction of a day; hook, when given, runs first.
double GetSyncedTime(const TServerClockData& clock, const std::function<void()>& hook = {});

// Stores one measurement (local times and counters before and after the question, the server's
// answer) and answers its log line "ServerTimeSynchronization --> DELTA=... (± ...)", with
// "  RATIO=..." when the server's time fell inside the question.
std::string StoreClockMeasurement(TServerClockData& clock, TDateTime before, TDateTime after,
                                  std::int64_t counterBefore, std::int64_t counterAfter, TDateTime serverTime);
// The log line of the server's statistics in the record.
std::string SyncStatLine(const TServerClockData& clock);

struct T_ClientSocketData;
// The link's two ends as the statistics keep them: "local host/address-->peer host/address:port"
// in upper case, quotes and apostrophes turned to grave accents and ";" to ",", so that the text
// can neither end the parameter's literal nor split the parameter list.
std::string SyncConnectionText(const T_ClientSocketData& data);

// "art_sp_get_server_time": the server's date-time, or 0 with the reason in error.
TDateTime GetServerTime(std::string& error);
// Reports the record's last measurement ("art_sp_update_sync_stat") and takes the server's
// statistics into it. False with an empty error while the link is down.
bool UpdateSyncStat(TServerClockData* clock, std::string& error);
// "art_sp_sync_aucs" for the share in the session.
bool SyncAucs(const std::string& session, const std::string& share);
bool SyncAucsEx(const std::string& session, const std::string& share, std::string& error);
