#pragma once
// The diagnostic quote window: one dataset of an instrument's quote book, read-only, with the
// instrument and the session above it, its record count on demand and its ascending index.
// A window is made for each display and frees itself when closed; the dataset stays the book's.
// User-interface thread only.

#include <string>

#include <QWidget>

#include "platform/dataset/DataSource.h"

class QLabel;
class QPushButton;
class TClientDataSet;
class TDBGrid;

class Tfor_cotir_show final : public QWidget {
    Q_OBJECT
public:
    Tfor_cotir_show(std::string wservis, std::string share, std::string session, QWidget* parent = nullptr);

    // Shows the dataset under the caption; a window already visible is closed first.
    void ShowDataSet(TClientDataSet* dataSet, const std::string& caption);
    TClientDataSet* DataSet() const { return source_.DataSet(); }
    const std::string& Wservis() const { return wservis_; }

    QLabel* lb_Share;
    QLabel* lb_Session;
    QPushButton* bt_IndexAsc;
    QPushButton* bt_Count;
    QLabel* lb_Count;
    QPushButton* bt_Close;
    TDBGrid* DBGrid1;

private:
    TDataSource source_;
    const std::string wservis_;
};

// A new window for the instrument and session of a service group; none when the code or the
// session is empty.
Tfor_cotir_show* CreateCotirShow(const std::string& wservis, const std::string& share, const std::string& session);
