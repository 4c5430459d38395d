#pragma once
// A recording stand-in of the windows that the central data module reaches: each call it makes
// becomes one line of calls, in order; the answers are the fields below. It registers itself
// while it lives; the main window's stand-in is in TorgClientFakes.h.

#include <QWidget>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/dataset/ClientDataSet.h"
#include "session/datamodule/TorgClientFaces.h"
#include "session/datamodule/TorgClientWindows.h"
#include "tests/session/TorgClientFakes.h"

class FakeWindows final : public TTorgClientWindows {
public:
    // Keeps a reference to the vector, so the vector must be declared before this object and
    // outlive it.
    explicit FakeWindows(std::vector<std::string>& calls) : calls_(calls) { set_torg_client_windows(this); }
    // Clears the registration to null instead of restoring an earlier one, so two of these must
    // not live at the same time.
    ~FakeWindows() override { set_torg_client_windows(nullptr); }

    void AddMessage(char kind, const std::string& text) override { Call(std::string("msg ") + kind + " " + text); }
    // Both bounds are printed with four decimals: 1.5 and 2 end the line with " 1.5000 2.0000".
    void ShareBoundsChanged(TTorgChar session, const std::string& share, Currency lo, Currency hi) override {
        char text[96];
        std::snprintf(text, sizeof text, " %.4f %.4f", lo.ToDouble(), hi.ToDouble());
        Call("bounds " + session.str() + " " + share + text);
    }
    std::vector<TTradingFormRef> TradingForms() const override { return forms; }
    void CotirsNAucNotify(WindowHandle f, TTorgChar s, const std::string& sh, const std::string& t) override {
        Call("cotirs-auc " + std::to_string(f) + " " + s.str() + " " + sh + " " + t);
    }
    void CotirsNAucTimer(WindowHandle f, TTorgChar s, const std::string& sh, const std::string& sign,
                         TDateTime t) override {
        // A TDateTime counts days, so 86400 turns it into seconds. The cast truncates, and the
        // added 0.5 makes it round for times from zero up: 90 seconds held as 89.9999999 still
        // prints 90.
        Call("cotirs-timer " + std::to_string(f) + " " + s.str() + " " + sh + " " + sign + " " +
             std::to_string(static_cast<long>(t * 86400 + 0.5)));
    }
    void CotirsNAucState(WindowHandle f, TTorgChar s, const std::string& sh, const std::string& l,
                         const std::string& st) override {
        Call("cotirs-state " + std::to_string(f) + " " + s.str() + " " + sh + " " + l + " " + st);
    }
    void ZavFormAucUpdate(WindowHandle f, TTorgChar s, const std::string& sh, const std::string& t) override {
        Call("zav-auc " + std::to_string(f) + " " + s.str() + " " + sh + " " + t);
    }
    void ZavFormShareRefresh(WindowHandle f, TTorgChar s, const std::string& sh) override {
        Call("zav-share " + std::to_string(f) + " " + s.str() + " " + sh);
    }
    std::vector<WindowHandle> AucsPanels() const override { return panels; }
    // The line is written even when the panel refuses; only the handle equal to acceptingPanel
    // answers true. A set flag shows as a trailing " !".
    bool aucs_form_set_timer(WindowHandle p, const std::string& code, const std::string& mode, const std::string& sign,
                             TDateTime t, bool flag) override {
        Call("aucs-timer " + std::to_string(p) + " " + code + " " + mode + " " + sign + " " +
             std::to_string(static_cast<long>(t * 86400 + 0.5)) + (flag ? " !" : ""));
        return p == acceptingPanel;
    }
    bool aucs_form_set_state(WindowHandle p, const std::string& code, const std::string& mode, const std::string& l,
                             const std::string& st) override {
        Call("aucs-state " + std::to_string(p) + " " + code + " " + mode + " " + l + " " + st);
        return p == acceptingPanel;
    }
    TAucsForm* aucs_form_find(const std::string&, char) const override { return nullptr; }
    // Compares addresses only and never dereferences the panel. While openPanel is null, a null
    // argument matches too and yields openPanelStatus, not an empty optional.
    std::optional<char> aucs_form_status(const TAucsForm* panel) const override {
        return panel == openPanel ? std::optional<char>(openPanelStatus) : std::nullopt;
    }
    void AucsPanelResize() override { Call("aucs-resize"); }
    bool ShareListRefreshGrid() override {
        Call("sharelist-grid");
        return true;
    }
    TClientDataSet* ShareListGridDataSet() override { return shareGrid; }
    void ShareListRefresh() override { Call("sharelist-refresh"); }
    // The window is identified by its objectName, so w must not be null and needs a name for the
    // line to tell windows apart.
    void ShareListPostCreateForm(QWidget* w, const std::string& p) override {
        Call("sharelist-post " + w->objectName().toStdString() + " " + p);
    }
    void ZavListPostCreateForm(QWidget* w, const std::string& p) override {
        Call("zavlist-post " + w->objectName().toStdString() + " " + p);
    }
    void SharesStoreRefreshSdels() override {
        // Recorded before the throw, so a test can see the attempt as well as how the caller
        // handles the failure.
        Call("refresh-sdels");
        if (failSdelsRefresh) throw std::runtime_error("сбой графика сделок");
    }
    void SharesStoreRefreshCens() override { Call("refresh-cens"); }
    void WebNewsRefreshAll() override { Call("refresh-news"); }
    void TorgTablesRefresh() override { Call("refresh-tables"); }
    void ExportDaySdels() override { Call("export"); }
    TDateTime GetSyncedTime() const override { return syncedTime; }
    void LogException(const std::string& place, const std::string& message) override {
        Call("exception " + place + " " + message);
    }
    bool BestQuotesOnly() const override { return false; }
    void Beep(int frequency, int ms) override { Call("beep " + std::to_string(frequency) + " " + std::to_string(ms)); }

    std::vector<TTradingFormRef> forms;
    std::vector<WindowHandle> panels;
    // With the default 0, any panel with a nonzero handle refuses both timer and state.
    WindowHandle acceptingPanel = 0;
    // The one auction panel that is open, and its state letter.
    const TAucsForm* openPanel = nullptr;
    char openPanelStatus = 0;
    TClientDataSet* shareGrid = nullptr;
    TDateTime syncedTime = 0;
    bool failSdelsRefresh = false;

private:
    void Call(const std::string& line) { calls_.push_back(line); }
    std::vector<std::string>& calls_;
};
