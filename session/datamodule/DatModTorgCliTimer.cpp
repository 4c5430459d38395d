// The data module's timer: one tick a second takes the queued store events out in order and
// turns them into window work, keeps the clock and link panels, and writes the day-deal export.

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "foundation/ConfigPaths.h"
#include "foundation/DebugLog.h"
#include "foundation/StartParams.h"
#include "foundation/mxDataset.h"
#include "foundation/mxDates.h"
#include "foundation/mxNumberText.h"
#include "platform/AppMessages.h"
#include "platform/Clock.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/TorgClientWindows.h"
#include "session/datamodule/msg_proc.h"

namespace {

// HandleMessage compares this id before ticking, so a WM_TIMER with another id falls through and
// returns 0.
constexpr WParam kMainTimerId = 1;
constexpr const char* kExceptPlace = "*** EXCEPT TdatmodTorgClient.MainTimerProc: ";

// A text cut at each "~": empty fields kept, a trailing "~" adds none.
std::vector<std::string> SplitTilde(const std::string& text, bool trim) {
    // "a~~b~" gives "a", "" and "b"; a lone "~" gives one empty field and an empty text gives
    // none. Callers must therefore check the count before they index.
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('~', start);
        fields.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // Trimming comes after the cut, so a field of blanks becomes empty but keeps its place, and
    // the field numbers do not shift.
    if (trim)
        for (std::string& f : fields) {
            const std::size_t b = f.find_first_not_of(" \t\r\n");
            const std::size_t e = f.find_last_not_of(" \t\r\n");
            f = b == std::string::npos ? std::string() : f.substr(b, e - b + 1);
        }
    return fields;
}

std::string TrimText(const std::string& s) {
    const std::size_t b = s.find_first_not_of(" \t\r\n");
    const std::size_t e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// hours, minutes and seconds of fields first..first+2 as a fraction of a day; 0 when missing.
TDateTime FieldsTime(const std::vector<std::string>& f, std::size_t first) {
    // All three fields must be there: with first = 4 the text needs seven. "0", "1", "30" give 90
    // / 86400 of a day. A field that is present but empty or not a number makes stoi throw, which
    // ends the handling of that event.
    if (f.size() < first + 3) return 0;
    const auto num = [](const std::string& s) { return std::stoi(s); };
    return (num(f[first]) * 3600.0 + num(f[first + 1]) * 60.0 + num(f[first + 2])) / 86400.0;
}

// Two digits at a 0-based place as a number; raises when they are not digits.
int Digits(const std::string& s, std::size_t at, std::size_t count) {
    // The length is checked before any character is read. count sets the width, so the
    // milliseconds "045" come out as 45.
    if (s.size() < at + count) throw std::runtime_error("короткий текст времени");
    int v = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (s[i] < '0' || s[i] > '9') throw std::runtime_error("не цифра в тексте времени");
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// Lives on the heap while it travels in the wParam of WM_APP_TORG_EXPORT, from TorgExportMessage
// to HandleMessage. A date of 0 means that the message named none.
struct TExportRequest {
    std::string fileName;
    TDateTime date = 0;
};

// Handed to PostMessage along with the request. HandleMessage deletes a request it receives
// through its own unique_ptr, so for one request only one of the two may run.
void FreeExportRequest(WParam wParam, LParam) { delete reinterpret_cast<TExportRequest*>(wParam); }

}  // namespace

void TdatmodTorgClient::PostSdelRefresh() { PostToAllWindows(WM_APP_SDEL_REFRESH, 0, 0); }

void TdatmodTorgClient::StartMainTimer() {
    // Set before the timer is armed, because the end of a tick re-arms only while this flag is
    // true.
    mainTimerEnabled_ = true;
    if (!Handle()) CreateHandle();
    SetTimer(Handle(), kMainTimerId, kMainTimerInterval);
}

void TdatmodTorgClient::StopMainTimer() {
    // Killing the timer is not enough when this is called from inside a tick: MainTimerOnTimer has
    // already killed it and would set it again. The cleared flag prevents that.
    mainTimerEnabled_ = false;
    if (Handle()) KillTimer(Handle(), kMainTimerId);
}

LResult TdatmodTorgClient::HandleMessage(MessageId msg, WParam wParam, LParam lParam) {
    if (msg == WM_TIMER && wParam == kMainTimerId) {
        MainTimerOnTimer();
        return 0;
    }
    if (msg == WM_APP_TORG_EXPORT) {
        // The download waits for the server's answer (up to minutes) pumping the loop: it runs
        // here, after the tick that queued it, so that no tick waits for it.
        std::unique_ptr<TExportRequest> request(reinterpret_cast<TExportRequest*>(wParam));
        // The unique_ptr already owns the request here, so it is freed on each way out, also when
        // no download function is set or the download throws.
        if (request && exportDownload_)
            exportDownload_('0', request->fileName, ProgramDir() + "TORG_EXPORT", request->date);
        return 0;
    }
    return 0;
}

void TdatmodTorgClient::MainTimerOnTimer() {
    // Off while the tick runs, so that ticks never overlap when a step pumps the loop.
    if (Handle()) KillTimer(Handle(), kMainTimerId);
    // An exception stops here, so that the line that re-arms the timer is still reached and one
    // failed tick does not end the ticking.
    try {
        MainTimerProc();
    } catch (const std::exception& e) {
        WriteLog(1, 1, kExceptPlace + std::string(e.what()), "error");
    }
    // The interval starts anew after the work, so a slow tick delays the next one instead of
    // piling up timer messages.
    if (mainTimerEnabled_ && Handle()) SetTimer(Handle(), kMainTimerId, kMainTimerInterval);
}

void TdatmodTorgClient::MainTimerProc() {
    TTorgClientMainFace* main = torg_client_main();
    // The clock goes first and has its own guard: it keeps running while the link is down, and its
    // failure does not hold up the events.
    try {
        UpdateClockPanel();
    } catch (const std::exception& e) {
        WriteLog(1, 1, kExceptPlace + std::string(e.what()), "error");
    }
    // The link_ callbacks may be unset, so each is tested before its call. A link that is marked
    // connected but lost is set disconnected first, and the test below then asks connected()
    // afresh.
    if (link_.connected && link_.connected() && link_.lost && link_.lost() && link_.setDisconnected)
        link_.setDisconnected();
    if (!link_.connected || !link_.connected()) {
        if (main) {
            main->SetAppState("Working_Disc");
            main->SetStatusPanelText(0, "DisC");
        }
        // Without a link the queue is left untouched: its events wait for a later tick, and the
        // export countdown stands still too.
        return;
    }
    if (main) {
        main->SetAppState("Working_Conn");
        main->SetStatusPanelText(0, "Conn");
    }
    if (rebindPending_) {
        // A reload closed the mirrors while they could not be bound again: the link is up now.
        InitTables(true);
        // The windows are bound again only after InitTables has bound the module's own datasets.
        if (Ttuz_msg_storage* storage = tuz_msg_storage())
            storage->for_each_window(
                [this](const Tlist_window_show_item& entry, std::size_t) { RebindTableWindow(entry); });
    }
    TickFlags flags;
    Clock& clock = ProcessClock();
    const Clock::TimePoint deadline = clock.Now() + tickBudget_;
    TDataModuleEvent e;
    // Get stands last in the condition, because it removes the record: tested earlier, it would
    // take an event that the count or the deadline then refuses, and that event would be lost.
    // What remains in the queue waits for the next tick. The deadline is looked at between events,
    // so a single long one can overrun it.
    for (std::size_t taken = 0; taken < eventsPerTick_ && clock.Now() < deadline && queue_.Get(e); ++taken) {
        // The table is noted before routing, so its refresh runs even if RouteEvent throws. Ten
        // events for one table in a tick set the same flag and cost one refresh.
        if (e.f5 == "tor_tab_sdel")
            flags.sdels = true;
        else if (e.f5 == "tor_tab_sdel_all")
            flags.sdelsAll = true;
        else if (e.f5 == "tor_tab_cen_day")
            flags.cenDay = true;
        else if (e.f5 == "tor_tab_index")
            flags.index = true;
        else if (e.f5 == "web_tab_news")
            flags.news = true;
        // The guard is inside the loop: a malformed message loses only itself, and the events
        // behind it are still taken.
        try {
            RouteEvent(e, flags);
        } catch (const std::exception& ex) {
            WriteLog(1, 1, kExceptPlace + std::string(ex.what()), "error");
        }
    }
    RunRefreshes(flags);
    DaySdelExport();
}

void TdatmodTorgClient::RouteEvent(const TDataModuleEvent& e, TickFlags& flags) {
    TTorgClientWindows* windows = torg_client_windows();
    if (e.kind == "tabl") {
        // Only a "sen1" change ("2") of the report table carries lines to show. Other table events
        // end here, as their refresh flags were set by MainTimerProc.
        if (e.code == "sen1" && e.f3 == "2" && IsReportTableText(e.f5) && windows) {
            // IsReportTableText has confirmed a CR LF after the name, so find cannot fail here.
            // For "tor_tab_vb_report", CR LF, "AB", CR LF, "CD" the start is 19, and the messages
            // are "AB" and "CD". A trailing CR LF adds no empty message.
            std::size_t start = e.f5.find("\r\n") + 2;
            while (start < e.f5.size()) {
                std::size_t end = e.f5.find("\r\n", start);
                if (end == std::string::npos) end = e.f5.size();
                windows->AddMessage('u', e.f5.substr(start, end - start));
                start = end + 2;
            }
        }
        return;
    }
    // A message's code is a single letter; longer codes and letters without a case are dropped
    // silently.
    if (e.kind != "mess" || e.code.size() != 1) return;
    switch (e.code[0]) {
        case 'i':
        case 'I':
        case 'S':
        case 'B':
        case 'Z':
            if (windows) windows->AddMessage(e.code[0], e.f3);
            break;
        case '4': ShareBoundsMessage(e.f3); break;
        case 'K': WarnOnTorgSessionTerm(e.f3); break;
        case 'X': TorgExportMessage(e.f3); break;
        case '3': AuctionMessage(e.f3); break;
        case 'Q': AuctionTimerMessage(e.f3); break;
        case 'R': AucsPanelMessage(e.f3); break;
        default: break;
    }
}

void TdatmodTorgClient::RunRefreshes(const TickFlags& flags) {
    TTorgClientWindows* windows = torg_client_windows();
    if (windows) {
        // Each refresh is guarded by itself, so that one failing store window does not keep the
        // others from refreshing. The place text tells in the log which one failed.
        const auto guarded = [&](bool on, const char* place, void (TTorgClientWindows::*refresh)()) {
            if (!on) return;
            try {
                (windows->*refresh)();
            } catch (const std::exception& e) {
                windows->LogException(place, e.what());
            }
        };
        guarded(flags.sdelsAll, "DatModTorgCli.MainTimerProc.ChangesInSdelAll",
                &TTorgClientWindows::SharesStoreRefreshSdels);
        guarded(flags.cenDay, "DatModTorgCli.MainTimerProc.ChangesInCenDay",
                &TTorgClientWindows::SharesStoreRefreshCens);
        guarded(flags.news, "DatModTorgCli.MainTimerProc.ChangesInNews", &TTorgClientWindows::WebNewsRefreshAll);
        // Three flags share this refresh, and joining them with "or" runs it once however many are
        // set.
        guarded(flags.sdelsAll || flags.cenDay || flags.index, "DatModTorgCli.MainTimerProc.TorgTablesRefresh",
                &TTorgClientWindows::TorgTablesRefresh);
    }
    // Needs no windows and has no guard of its own: an exception goes up to MainTimerOnTimer, and
    // DaySdelExport is skipped in that tick.
    if (flags.sdels) MakeSdelsMirror();
}

void TdatmodTorgClient::DaySdelExport() {
    TTorgClientMainFace* main = torg_client_main();
    if (!main || !main->basdelsexp()) return;
    // Counted in ticks that get this far, not in clock time: ticks without a link or with the
    // export switched off do not lower it.
    if (exportCountdown_ > 0) {
        --exportCountdown_;
        return;
    }
    // Set before the export, so that a failing export waits out the period instead of being tried
    // again on the next tick. Periods under 10, zero and negative ones included, count as 10.
    exportCountdown_ = std::max<std::int32_t>(main->cashwriteperiod(), 10);
    if (TTorgClientWindows* windows = torg_client_windows()) windows->ExportDaySdels();
}

void TdatmodTorgClient::UpdateClockPanel() {
    TTorgClientMainFace* main = torg_client_main();
    if (!main) return;
    // The panel's own text is the memory for the blinking separator. The colon is looked for at
    // both places because the hour has one or two digits: "9:05" becomes "9.05", and the next tick
    // brings the colon back. An empty panel starts with the colon.
    const std::string shown = main->StatusPanelText(1).substr(0, 10);
    const bool colonShown = (shown.size() > 1 && shown[1] == ':') || (shown.size() > 2 && shown[2] == ':');
    TTorgClientWindows* windows = torg_client_windows();
    const TDateTime synced = windows ? windows->GetSyncedTime() : ClockDateTime();
    std::string text = FormatDateTime("h:nn", synced);
    const std::size_t colon = text.size() > 1 && text[1] == ':' ? 1 : 2;
    if (colon < text.size()) text[colon] = colonShown ? '.' : ':';
    main->SetStatusPanelText(1, text);
    const TDateTime end = main->SessionEndTime();
    const TDateTime now = ClockDateTime();
    // Times are fractions of a day, so 0.04166 is just under one hour. In that last hour the bar
    // is redrawn each tick for the countdown; with an unknown end (0) or one already passed the
    // countdown is cleared.
    if (end != 0 && now < end && end - now < 0.04166)
        main->InvalidateStatusBar();
    else
        main->ClearStatusBarCountdown();
}

void TdatmodTorgClient::WarnOnTorgSessionTerm(const std::string& text) {
    // Read once at the start, so that the comparison with the server's clock and the computed
    // session end use the same moment.
    const TDateTime local = ClockDateTime();
    TDateTime remaining = 0, server = 0;
    try {
        const std::size_t tilde = text.find('~');
        if (tilde == std::string::npos) throw std::runtime_error("нет разделителя ~");
        const std::string left = TrimText(text.substr(0, tilde));
        const std::string right = TrimText(text.substr(tilde + 1));
        // The text is the remaining time, "~", then the server's time with milliseconds, at fixed
        // places: "01:30:00~10:15:20.500" gives 5400 / 86400 = 0.0625 of a day remaining. The
        // separator characters at places 2, 5 and 8 are not checked.
        remaining = (Digits(left, 0, 2) * 3600.0 + Digits(left, 3, 2) * 60.0 + Digits(left, 6, 2)) / 86400.0;
        server = (Digits(right, 0, 2) * 3600.0 + Digits(right, 3, 2) * 60.0 + Digits(right, 6, 2) +
                  Digits(right, 9, 3) / 1000.0) /
                 86400.0;
    } catch (const std::exception&) {
        // Logs the whole text, then rethrows; the session end keeps its former value, and the
        // event loop logs the reason.
        WriteLog(1, 1, "Error: WarnOnTorgSessionTerm " + text, "error");
        throw;
    }
    // The server sends a time of day only, so the date part of the local time is cut off before
    // comparing.
    const double difference = std::fabs(server - (local - std::floor(local)));
    if (difference > 3.0 / 86400.0)
        WriteLog(1, 1, "***Error: ABS (SrvTime - LocTime) = " + FormatDateTime("h:nn:ss", difference), "error");
    // The end is the local time plus the remaining time, so a server clock that runs differently
    // does not shift the countdown. A difference over three seconds is only logged.
    if (TTorgClientMainFace* main = torg_client_main()) main->SetSessionEndTime(local + remaining);
}

void TdatmodTorgClient::ShareBoundsMessage(const std::string& text) {
    TTorgClientWindows* windows = torg_client_windows();
    if (text == "COTS") {
        if (windows) windows->ShareListRefreshGrid();
        return;
    }
    // Split untrimmed: the share code goes on exactly as sent, and just the two marker fields are
    // trimmed for their comparison.
    const std::vector<std::string> f = SplitTilde(text, false);
    if (f.size() < 4) throw std::runtime_error("TdatmodTorgClient.ShareBoundsMessage: полей меньше четырёх: " + text);
    // This long form refreshes the share list first and then goes on to the bounds below like a
    // short message.
    if (f.size() == 41 && TrimText(f[6]) == "SHADD" && TrimText(f[40]) == "#" && windows) {
        if (TClientDataSet* ds = windows->ShareListGridDataSet(); ds && ds->Active()) {
            // The current row's key is read before the refresh and looked up after it, also when
            // the refresh failed, so the user's row is found again in the changed list.
            std::string session, share;
            FieldAsStr(ds, "session", false, session);
            FieldAsStr(ds, "share", false, share);
            try {
                RefreshKeepPosition(ds);
                windows->ShareListRefresh();
            } catch (const std::exception& e) {
                WriteLog(1, 1, std::string("TdatmodTorgClient.ShareBoundsMessage: ") + e.what(), "error");
            }
            ds->Locate("session;share", {Variant(session), Variant(share)});
        }
    }
    // Bounds are passed on only as a pair; with either one empty the message ends here without an
    // error.
    if (f[2].empty() || f[3].empty()) return;
    // FromDouble gives no value for a number outside Currency's range, and that raises an error
    // rather than passing on a wrong bound.
    const std::optional<Currency> lower = Currency::FromDouble(TextToFloat(f[2]));
    const std::optional<Currency> upper = Currency::FromDouble(TextToFloat(f[3]));
    if (!lower || !upper)
        throw std::runtime_error("TdatmodTorgClient.ShareBoundsMessage: границы вне пределов: " + text);
    if (windows) windows->ShareBoundsChanged(torg_first_char(f[0]), f[1], *lower, *upper);
}

void TdatmodTorgClient::AuctionMessage(const std::string& text) {
    const std::vector<std::string> f = SplitTilde(text, true);
    TTorgClientWindows* windows = torg_client_windows();
    if (f.size() < 7 || !windows) return;
    const TTorgChar session = torg_first_char(f[0]);
    // No break: several forms may show the same session and share, and each must hear of it. Fewer
    // than seven fields were dropped above without an error.
    for (const TTradingFormRef& form : windows->TradingForms()) {
        if (form.session != session || form.share != f[1]) continue;
        if (form.kind == TTradingFormKind::TorgCotirsN)
            windows->CotirsNAucNotify(form.form, session, f[1], f[6]);
        else
            windows->ZavFormAucUpdate(form.form, session, f[1], f[6]);
    }
}

void TdatmodTorgClient::AuctionTimerMessage(const std::string& text) {
    const std::vector<std::string> f = SplitTilde(text, true);
    TTorgClientWindows* windows = torg_client_windows();
    if (f.empty() || !windows) return;
    if (f[0] == "T") {
        // A "T" with fewer than four fields still walks the forms, but with an empty session and
        // share. "T~A~SH1~x~0~1~30" gives session A, share SH1, sign x and 90 seconds.
        const bool named = f.size() >= 4;
        const TTorgChar session = named ? torg_first_char(f[1]) : TTorgChar();
        const std::string share = named ? f[2] : std::string();
        const std::string sign = named ? f[3] : std::string();
        const TDateTime time = FieldsTime(f, 4);
        for (const TTradingFormRef& form : windows->TradingForms())
            if (form.kind == TTradingFormKind::TorgCotirsN && form.session == session && form.share == share)
                windows->CotirsNAucTimer(form.form, session, share, sign, time);
    } else if (f[0] == "S" && f.size() >= 5) {
        // A state message reaches both kinds of form, whereas the timer above goes to the
        // TorgCotirsN kind alone.
        const TTorgChar session = torg_first_char(f[1]);
        for (const TTradingFormRef& form : windows->TradingForms()) {
            if (form.session != session || form.share != f[2]) continue;
            if (form.kind == TTradingFormKind::TorgCotirsN)
                windows->CotirsNAucState(form.form, session, f[2], f[3], f[4]);
            else
                windows->ZavFormShareRefresh(form.form, session, f[2]);
        }
    }
}

void TdatmodTorgClient::AucsPanelMessage(const std::string& text) {
    const std::vector<std::string> f = SplitTilde(text, true);
    TTorgClientWindows* windows = torg_client_windows();
    if (f.empty() || !windows) return;
    if (f[0] == "T") {
        const bool named = f.size() >= 4;
        const std::string code = named ? f[1] : std::string();
        const std::string mode = named ? f[2] : std::string();
        const std::string sign = named ? f[3] : std::string();
        const TDateTime time = FieldsTime(f, 4);
        const bool flag = f.size() >= 8 && f[7] == "!";
        // The panels are asked in turn until one answers true, so at most one takes the message.
        // The flag needs an eighth field of exactly "!".
        for (WindowHandle panel : windows->AucsPanels())
            if (windows->aucs_form_set_timer(panel, code, mode, sign, time, flag)) break;
    } else if (f[0] == "S" && f.size() >= 5) {
        for (WindowHandle panel : windows->AucsPanels())
            if (windows->aucs_form_set_state(panel, f[1], f[2], f[3], f[4])) break;
        // Runs once after the search, whether or not a panel took the state.
        if (torg_client_main()) windows->AucsPanelResize();
    }
}

void TdatmodTorgClient::TorgExportMessage(const std::string& text) {
    auto request = std::make_unique<TExportRequest>();
    // Cut at the first bar: the date stands before it, and further bars stay in the file name.
    // Without a bar the whole text is the name and the date remains 0.
    const std::size_t bar = text.find('|');
    if (bar == std::string::npos)
        request->fileName = text;
    else {
        request->date = ISOToDateTime(text.substr(0, bar));
        request->fileName = text.substr(bar + 1);
    }
    // The window must exist before the post. The request is released from its unique_ptr only in
    // the call itself, so an exception up to there still frees it.
    if (!Handle()) CreateHandle();
    PostMessage(Handle(), WM_APP_TORG_EXPORT, reinterpret_cast<WParam>(request.release()), 0, FreeExportRequest);
}

void TdatmodTorgClient::DebugDump(const std::string& sections, const std::string& caption) {
    TTorgClientWindows* windows = torg_client_windows();
    const auto line = [](const std::string& text) { WriteLog(1, 0, text, "SB_debug"); };
    // Lines are cut at 511 characters by snprintf, so a long field shortens the log line and
    // cannot overrun the buffer.
    const auto printf = [](const char* format, auto... args) {
        char buffer[512];
        std::snprintf(buffer, sizeof buffer, format, args...);
        return std::string(buffer);
    };
    try {
        line(" ");
        line(printf("++++++++++ >>>>> BEGIN DUMP %s <<<<< ++++++++++", caption.c_str()));
        line(" ");
        // Decides which quote sections can print: 'B' needs best-quotes mode, 'C' and 'M' need it
        // off. Without windows it counts as off.
        const bool bestOnly = windows && windows->BestQuotesOnly();
        // Returns a string by value; the c_str() taken from it below lives until the end of the
        // whole printf expression, so it must not be stored in a variable first.
        const auto str = [](TClientDataSet& ds, const char* f) { return ds.FieldByName(f).AsString(); };
        const auto flt = [](TClientDataSet& ds, const char* f) { return ds.FieldByName(f).AsFloat(); };
        // Sections print in the order of their letters, and a repeated letter prints again. An
        // unknown letter or a closed dataset is passed over without even the blank line. Walking a
        // dataset moves its cursor and leaves it at the end.
        for (const char section : sections) {
            if (section == 'D') {
                line("----- ControlsDisabled -----");
                for (const auto& [name, ds] : tracked_)
                    line(" " + name + (ds && ds->ControlsDisabled() ? " Disabled" : " Enabled"));
            } else if (section == 'I' && cdsItogCotirsMirror.Active()) {
                TClientDataSet& ds = cdsItogCotirsMirror;
                line("----- cdsItogCotirsMirror (Summ - Buy - Sell) -----");
                for (ds.First(); !ds.Eof(); ds.Next())
                    line(printf(" %s - %s - %f - %f - %f <I", str(ds, "session").c_str(), str(ds, "share").c_str(),
                                flt(ds, "summ"), flt(ds, "BuyKolich"), flt(ds, "SellKolich")));
            } else if (section == 'B' && bestOnly && cdsCotirsBest.Active()) {
                TClientDataSet& ds = cdsCotirsBest;
                line("----- cdsCotirsBest (summ - kolich) -----");
                for (ds.First(); !ds.Eof(); ds.Next())
                    line(printf(" %s - %s - %s - %f - %f <B", str(ds, "session").c_str(), str(ds, "share").c_str(),
                                str(ds, "tip_op").c_str(), flt(ds, "summ"), flt(ds, "kolich")));
            } else if ((section == 'C' || section == 'M') && !bestOnly &&
                       (section == 'C' ? cdsCotirsClone : cdsCotirsMirror).Active()) {
                TClientDataSet& ds = section == 'C' ? cdsCotirsClone : cdsCotirsMirror;
                line(section == 'C' ? "----- cdsCotirs (summ - kolich) -----"
                                    : "----- cdsCotirsMirror (summ - kolich) -----");
                const char* tail = section == 'C' ? "<C" : "<M";
                for (ds.First(); !ds.Eof(); ds.Next())
                    line(
                        printf(" %s - %s - %s - %s - %s - %f - %f - %s %s", str(ds, "session").c_str(),
                               str(ds, "share").c_str(), str(ds, "zav").c_str(), str(ds, "tip_op").c_str(),
                               str(ds, "tip_dop").c_str(), flt(ds, "summ"), flt(ds, "kolich"),
                               FormatDateTime("hh\":\"nn\":\"sss\":\"zzz", ds.FieldByName("vdat").AsDateTime()).c_str(),
                               tail));
            } else
                continue;
            line("");
        }
        line(" ");
        line(printf("++++++++++ >>>>> END DUMP %s <<<<< ++++++++++", caption.c_str()));
        line(" ");
        if (windows) windows->Beep(300, 50);
    } catch (const std::exception&) {
        // A failure is told by the long high tone alone; the log then lacks the END DUMP line.
        if (windows) windows->Beep(1000, 1000);
    }
}
