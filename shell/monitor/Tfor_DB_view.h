#pragma once
// The storage viewer of the system monitor: every table the local store describes (its own
// system tables too, in any state of the store), the description of the table clicked, and the
// commands that open a table's plain viewer, switch its access mode and empty it; its menu lists
// the server's service groups and services. One window, made at its first use and reused.
// User-interface thread only.

#include <memory>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "session/store/d_server.h"

class QAction;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;
class Td_table_description;

// The description of a stored table as the storage and request viewers write it, one line each
// (the reader count is read under the table's lock).
std::vector<std::string> TableDetailLines(Td_table_description& t);
// Fills a viewer's table list with the items' texts, without telling its handlers.
void FillTableListBox(QListWidget* list, const std::vector<TTableListItem>& items);
// Empties it likewise.
void ClearTableListBox(QListWidget* list);

// The one window of a viewer: made (centred when asked) at the first call and after it was
// destroyed, then shown and brought forward.
void ShowViewerWindow(QWidget* window, bool made, bool centre);
template <class Viewer>
void ShowViewer(QPointer<Viewer>& viewer, bool centre) {
    const bool made = !viewer;
    if (made) viewer = new Viewer;
    ShowViewerWindow(viewer, made, centre);
}

class Tfor_DB_view final : public QWidget {
    Q_OBJECT
public:
    explicit Tfor_DB_view(QWidget* parent = nullptr);
    ~Tfor_DB_view() override;

    // The handlers, as the controls run them.
    void FormShow();
    void lb_TablesClick();
    void bt_ViewClick();
    void N_exclusiveClick();
    void N_shareClick();
    void N_clearClick();
    void N_servicesClick();

    QLabel* lb_Header;
    QListWidget* lb_Tables;
    QListWidget* lb_Detail;
    QPushButton* bt_View;
    QPushButton* bt_Exit;
    QMenu* PopupMenu1;
    QAction* N_exclusive;
    QAction* N_share;
    QAction* N_clear;
    QAction* N_services;
    QAction* acView;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The selected table's description, or none after the "not found" box (none selected: none,
    // no box).
    std::shared_ptr<Td_table_description> SelectedTable();
    void FreeItems();

    // The line of each item of lb_Tables, by row.
    std::vector<TTableListItem> items_;
    // "Очистить" waits, pumping, for the table's readers: a second one meanwhile is refused.
    bool clearing_ = false;
};

// Makes the storage viewer at the first call, shows it and brings it forward.
void ShowDBView();
