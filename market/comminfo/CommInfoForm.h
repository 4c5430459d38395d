#pragma once
// TCommInfoForm, "Информация по товару": the commodity behind one instrument — region, basis,
// plant and packing, section and group, name and description with the structure of a complex
// lot, price range and unit, extra conditions, delivery and payment terms. At most one window
// exists; the current-quotes window opens or refills it for its instrument, and a change of an
// instrument's price bounds refills it when it shows that instrument.
//
// The terms come from the row of the caller's dataset, which belongs to the caller (a quote
// window that may close first): the window listens for the dataset's end, drops it then and keeps
// the texts it shows. User-interface thread only.

#include <QWidget>

#include <string>

#include "orders/launcher/ShareBounds.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/trading/TorgChar.h"

class QAction;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;

class TCommInfoForm final : public QWidget, private TDataSetListener {
    Q_OBJECT
public:
    // Every edit empty, page 0; no instrument and no dataset.
    explicit TCommInfoForm(QWidget* parent = nullptr);
    ~TCommInfoForm() override;

    // The instrument and the caller's dataset, positioned on its row (none: no terms).
    void SetShare(TTorgChar session, const std::string& share, TClientDataSet* dataSet);
    // Fills every page from the instrument and the dataset's row.
    void Fill();

    TTorgChar Session() const { return session_; }
    const std::string& Share() const { return share_; }
    TClientDataSet* DataSet() const { return dataSet_; }

    // ---- controls (named as the window's design names them) ----
    QStackedWidget* PC_Share = nullptr;
    QWidget* TS_Empty = nullptr;
    QWidget* TS_TorShare = nullptr;
    QWidget* TS_ObjShare = nullptr;
    QLineEdit *edCCRegion = nullptr, *edCCBasis = nullptr, *edCCZavod = nullptr, *edCCUpack = nullptr,
              *edCSection = nullptr, *edCDescr = nullptr, *edCUnit = nullptr, *edCStPos = nullptr, *edCStOpl = nullptr,
              *edCSrPos = nullptr, *edCSrOpl = nullptr;
    QPlainTextEdit* meCDop = nullptr;
    QPlainTextEdit* ED_c_descr_obj = nullptr;
    QAction* acClose = nullptr;

private:
    void DataSetDestroying(TClientDataSet& sender) override;
    void Listen(TClientDataSet* dataSet);
    void FillTerms();

    TTorgChar session_;
    std::string share_;
    TClientDataSet* dataSet_ = nullptr;  // the caller's; dropped when it goes
};

// The open window; none.
TCommInfoForm* CommInfoFormInstance();
// Makes the window when none is open, takes the instrument and dataset, fills it; shows it only
// when it was just made.
void ShowCommInfo(TTorgChar session, const std::string& share, TClientDataSet* dataSet);
// Refills the window when it shows exactly that session and share.
void CommInfoShareChanged(TCommInfoForm* window, const std::string& session, const std::string& share);
// Every character below 32 (line breaks, tabs) as a blank.
std::string BlankControlChars(std::string text);

// While it lives: the order windows' slot ShowCommInfo filled and the window joined to the
// observers of instruments' price bounds.
class TCommInfoRegistration {
public:
    TCommInfoRegistration();
    ~TCommInfoRegistration();
    TCommInfoRegistration(const TCommInfoRegistration&) = delete;
    TCommInfoRegistration& operator=(const TCommInfoRegistration&) = delete;

private:
    TShareBoundsSubscription bounds_;
};
