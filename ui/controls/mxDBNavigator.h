#pragma once
// mxDBNavigator: the data navigator (TmxDBNavigator): ten buttons over the dataset of a
// TDataSource (first, prior, next, last, insert, delete, edit, post, cancel, refresh), each
// enabled by the dataset's state as the toolkit's navigator enables them, and the published
// property Kind (horizontal or vertical), which is only stored. User-interface thread only.

#include <QPointer>
#include <QWidget>

#include <array>
#include <cstdint>

#include "platform/dataset/DataSource.h"

class QToolButton;

class TmxDBNavigator : public QWidget, private TDataSetListener {
    Q_OBJECT

public:
    enum TDBNavigatorKind { dbnHorizontal, dbnVertical };
    Q_ENUM(TDBNavigatorKind)
    enum TNavigateBtn { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh };
    Q_ENUM(TNavigateBtn)
    static constexpr int kButtonCount = 10;
    // A set of buttons: bit 1 << TNavigateBtn.
    using TButtonSet = std::uint32_t;
    static constexpr TButtonSet kAllButtons = (1u << kButtonCount) - 1;
    static constexpr TButtonSet Buttons(std::initializer_list<TNavigateBtn> buttons) {
        TButtonSet set = 0;
        for (const TNavigateBtn b : buttons) set |= 1u << b;
        return set;
    }

private:
    Q_PROPERTY(TDataSource* DataSource READ DataSource WRITE SetDataSource)
    Q_PROPERTY(TDBNavigatorKind Kind READ Kind WRITE SetKind)
    Q_PROPERTY(uint VisibleButtons READ VisibleButtons WRITE SetVisibleButtons)
    Q_PROPERTY(bool ConfirmDelete READ ConfirmDelete WRITE SetConfirmDelete)

public:
    explicit TmxDBNavigator(QWidget* parent = nullptr);
    ~TmxDBNavigator() override;

    TDataSource* DataSource() const { return source_; }
    void SetDataSource(TDataSource* source);
    // Only stored: the buttons stay in their row.
    TDBNavigatorKind Kind() const { return kind_; }
    void SetKind(TDBNavigatorKind kind) { kind_ = kind; }
    TButtonSet VisibleButtons() const { return visible_; }
    void SetVisibleButtons(TButtonSet buttons);
    // Asks "Удалить запись?" before a delete (on by default).
    bool ConfirmDelete() const { return confirmDelete_; }
    void SetConfirmDelete(bool on) { confirmDelete_ = on; }

    QToolButton* Button(TNavigateBtn button) const { return buttons_[button]; }
    // What a click on the button does (also for a hidden or disabled one).
    void BtnClick(TNavigateBtn button);

signals:
    // After the button's action ran.
    void OnClick(TmxDBNavigator::TNavigateBtn button);

protected:
    void changeEvent(QEvent* event) override;

private:
    void Attach(TClientDataSet* dataSet);
    // Enables the buttons by the dataset's state.
    void UpdateButtons();
    void DataSetChanged(TClientDataSet& sender, TDataChange change, int recNo) override;
    void DataSetDestroying(TClientDataSet& sender) override;

    QPointer<TDataSource> source_;
    TClientDataSet* ds_ = nullptr;
    TDBNavigatorKind kind_ = dbnHorizontal;
    TButtonSet visible_ = kAllButtons;
    bool confirmDelete_ = true;
    std::array<QToolButton*, kButtonCount> buttons_{};
};
