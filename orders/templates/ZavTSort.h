#pragma once
// The sort dialog of the template window "Сортировка записей": the grid's data columns in the
// order they sort by, each ticked when it takes part; lines moved up and down. The sort list is
// kept by the window between openings. User-interface thread only.

#include <QDialog>

#include <string>
#include <vector>

class QAction;
class QPushButton;
class QTreeWidget;

// One entry: the field, its column title, and whether the list sorts by it.
struct TZavTSortField {
    std::string field;
    std::string title;
    bool ticked = false;
    bool operator==(const TZavTSortField&) const = default;
};

// The list brought in line with the grid's data columns (field, title), in their order: entries
// of fields no longer shown go, titles are refreshed, new columns are appended unticked. An empty
// list becomes the default: every column with ident first, ident and unique_id ticked.
void SyncSortFields(std::vector<TZavTSortField>& list,
                    const std::vector<std::pair<std::string, std::string>>& dataColumns);
// The dataset's index fields of the list: the ticked fields, each followed by ";".
std::string SortIndexFields(const std::vector<TZavTSortField>& list);

class TZavTSortForm : public QDialog {
    Q_OBJECT
public:
    explicit TZavTSortForm(const std::vector<TZavTSortField>& list, QWidget* parent = nullptr);
    // The lines as they stand.
    std::vector<TZavTSortField> List() const;

    QTreeWidget* lvFields = nullptr;
    QAction* acSortItemUp = nullptr;
    QAction* acSortItemDown = nullptr;
    QPushButton* btOK = nullptr;
    QPushButton* btCancel = nullptr;

private:
    void Move(int by);
};
