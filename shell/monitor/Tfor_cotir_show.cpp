/*
 * Builds a window around one grid that shows a dataset lent by the caller. CreateCotirShow makes
 * the window, ShowDataSet then puts the dataset into source_, and the grid and both data buttons
 * read it from there, so each finds the dataset currently shown. Until ShowDataSet has run there
 * is no dataset, and the buttons allow for that.
 */
#include "shell/monitor/Tfor_cotir_show.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/dataset/ClientDataSet.h"
#include "ui/grid/DBGrid.h"

Tfor_cotir_show::Tfor_cotir_show(std::string wservis, std::string share, std::string session, QWidget* parent)
    : QWidget(parent, Qt::Window), wservis_(std::move(wservis)) {
    setObjectName("for_cotir_show");
    setWindowTitle("Котировки");
    // Closing deletes the window, so a pointer from CreateCotirShow must not be used after the
    // user has closed it.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    lb_Share = new QLabel(QString::fromStdString("Код ЦБ: " + share), this);
    lb_Share->setObjectName("lb_Share");
    top->addWidget(lb_Share);
    lb_Session = new QLabel(QString::fromStdString("Сессия: " + session), this);
    lb_Session->setObjectName("lb_Session");
    top->addWidget(lb_Session);
    top->addStretch(1);
    bt_IndexAsc = new QPushButton("IndexAsc", this);
    bt_IndexAsc->setObjectName("bt_IndexAsc");
    top->addWidget(bt_IndexAsc);
    bt_Count = new QPushButton("Кол-во", this);
    bt_Count->setObjectName("bt_Count");
    top->addWidget(bt_Count);
    lb_Count = new QLabel(this);
    lb_Count->setObjectName("lb_Count");
    top->addWidget(lb_Count);
    bt_Close = new QPushButton("Закрыть", this);
    bt_Close->setObjectName("bt_Close");
    top->addWidget(bt_Close);
    layout->addLayout(top);

    DBGrid1 = new TDBGrid(this);
    DBGrid1->setObjectName("DBGrid1");
    // Editing is taken out of the grid's own options and, on the next line, out of Qt's edit
    // triggers, so neither way opens an editor.
    DBGrid1->SetOptions(kDefaultDBGridOptions & ~dgEditing);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->SetDataSource(&source_);
    layout->addWidget(DBGrid1, 1);

    connect(bt_IndexAsc, &QPushButton::clicked, this, [this] {
        if (TClientDataSet* ds = source_.DataSet()) ds->SetIndexName("IndexASC");
    });
    connect(bt_Count, &QPushButton::clicked, this, [this] {
        // With no dataset or a closed one the label shows 0; RecordCount is asked of an open
        // dataset only.
        const TClientDataSet* ds = source_.DataSet();
        lb_Count->setText(QString("Кол-во=%1").arg(ds && ds->Active() ? ds->RecordCount() : 0));
    });
    connect(bt_Close, &QPushButton::clicked, this, &QWidget::close);

    const int line = fontMetrics().height();
    resize(line * 50, line * 25);
}

void Tfor_cotir_show::ShowDataSet(TClientDataSet* dataSet, const std::string& caption) {
    // Hiding goes through hide and not close, because close would delete the window under
    // WA_DeleteOnClose while it is still being filled.
    if (isVisible()) hide();
    source_.SetDataSet(dataSet);
    DBGrid1->resizeColumnsToContents();
    setWindowTitle(QString::fromStdString(caption));
    show();
    raise();
}

Tfor_cotir_show* CreateCotirShow(const std::string& wservis, const std::string& share, const std::string& session) {
    if (share.empty() || session.empty()) return nullptr;
    return new Tfor_cotir_show(wservis, share, session);
}
