#include "tests/screenshots/Screenshots.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QHeaderView>
#include <QScreen>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QTableView>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/MessageLoop.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/store/d_server.h"
#include "session/store/d_table1.h"
#include "ui/layout/TCBaseData.h"
#include "ui/layout/mxBDEFormCtrl.h"

namespace screenshots {

namespace {

std::vector<TScreenshotEntry>& Registry() {
    static std::vector<TScreenshotEntry> entries;
    return entries;
}

// How long a maker has to show its window, and the grab to be taken.
constexpr int kShowLimitMs = 20000;

// The class part of "Class.Variant".
std::string ClassOf(const std::string& name) { return name.substr(0, name.find('.')); }

// A window of the class or one derived from it; or, for a control that is no window of its
// own, the form that shows it, named after the control's class (objectName).
bool IsOfClass(const QObject* object, const std::string& className) {
    for (const QMetaObject* m = object->metaObject(); m; m = m->superClass())
        if (className == m->className()) return true;
    return object->objectName() == QString::fromStdString(className);
}

// Grabs the first window of the class that is shown while it lives, from the event loop after
// the showing (so inside a modal window's own loop), and closes it.
class GrabOnShow : public QObject {
public:
    explicit GrabOnShow(std::string className) : className_(std::move(className)) { qApp->installEventFilter(this); }
    ~GrabOnShow() override { qApp->removeEventFilter(this); }
    bool Done() const { return done_; }
    const QPixmap& Picture() const { return picture_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || seen_) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !widget->isWindow() || !IsOfClass(widget, className_)) return false;
        seen_ = true;
        QPointer<QWidget> window(widget);
        QTimer::singleShot(0, this, [this, window] { GrabWhenPainted(window, 0); });
        return false;
    }

private:
    // A window may hold back the painting of a part for a frame while its data change (the
    // quote grids do); grabbed then, that part would be whatever the picture's memory held.
    static bool PaintingHeld(const QWidget& window) {
        if (!window.updatesEnabled()) return true;
        for (const QWidget* child : window.findChildren<QWidget*>())
            if (child->isVisible() && !child->updatesEnabled()) return true;
        return false;
    }
    void GrabWhenPainted(QPointer<QWidget> window, int tries) {
        if (window && PaintingHeld(*window) && tries < kHeldPaintTries) {
            QTimer::singleShot(kHeldPaintMs, this, [this, window, tries] { GrabWhenPainted(window, tries + 1); });
            return;
        }
        if (window) {
            picture_ = window->grab();
            window->close();
        }
        done_ = true;
    }

    static constexpr int kHeldPaintMs = 10;
    static constexpr int kHeldPaintTries = 200;  // two seconds: a part held longer is grabbed as it is

    std::string className_;
    bool seen_ = false;
    bool done_ = false;
    QPixmap picture_;
};

// Why the picture is no picture: null, or every pixel of one colour; none when it is one.
std::optional<std::string> EmptyPicture(const QPixmap& picture) {
    if (picture.isNull()) return "снимок пуст";
    const QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (line[x] != first) return std::nullopt;
    }
    return "снимок одного цвета";
}

// Closes every window still open after an entry (a box that a failing maker left). A window's
// close may free other top-level widgets (its system menu): each is looked at only while alive.
void CloseStrayWindows() {
    std::vector<QPointer<QWidget>> windows;
    for (QWidget* w : QApplication::topLevelWidgets()) windows.emplace_back(w);
    for (const QPointer<QWidget>& w : windows)
        if (w && w->isVisible()) w->close();
}

// Writes the entry's PNG; the failure's reason, or none.
std::optional<std::string> Take(const TScreenshotEntry& entry, const TReplica& replica, const QString& file) {
    GrabOnShow grab(ClassOf(entry.name));
    // A maker whose window never shows (or that waits in another box) is stopped by closing
    // whatever is open.
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [] { CloseStrayWindows(); });
    limit.start(kShowLimitMs);
    // A window may free itself once the grab closes it (a deferred deletion at close): it is
    // deleted here only while it lives.
    QPointer<QWidget> window;
    try {
        window = entry.make(replica);
    } catch (const std::exception& e) {
        CloseStrayWindows();
        return std::string("исключение: ") + e.what();
    } catch (...) {
        CloseStrayWindows();
        return std::string("исключение");
    }
    pumpFor(kShowLimitMs, [&] { return grab.Done(); });
    delete window.data();
    CloseStrayWindows();
    if (!grab.Done()) return "окно " + ClassOf(entry.name) + " не показано";
    if (std::optional<std::string> empty = EmptyPicture(grab.Picture())) return empty;
    if (!grab.Picture().save(file, "PNG")) return "файл не записан: " + file.toStdString();
    return std::nullopt;
}

}  // namespace

TReplicaTable::TReplicaTable(std::shared_ptr<Td_table_description> table)
    : table_(std::move(table)), cursor_(std::make_unique<TClientDataSet>()) {
    if (!table_->clone_cursor_get(cursor_.get()))
        throw std::runtime_error("TReplicaTable: таблица " + table_->name + " не даёт курсор");
    cursor_->First();
}

TReplicaTable::~TReplicaTable() { table_->clone_cursor_free(cursor_.get()); }

std::unique_ptr<TReplicaTable> TReplica::Table(const std::string& name) const {
    Ttuz_database_xran* store = tuz_database_xran();
    if (!store) throw std::runtime_error("TReplica.Table: нет системы хранения");
    std::shared_ptr<Td_table_description> found;
    for (const std::shared_ptr<Td_table_description>& t : store->Tables()) {
        if (!t || t->name != name || t->state.load() != TTableState::Active) continue;
        if (t->wservis == tradingSystem_) return std::make_unique<TReplicaTable>(t);
        if (!found) found = t;
    }
    if (!found) throw std::runtime_error("TReplica.Table: нет активной таблицы " + name);
    return std::make_unique<TReplicaTable>(found);
}

TReplicaTable* KeepWith(QObject* window, std::unique_ptr<TReplicaTable> table) {
    if (!window) throw std::runtime_error("KeepWith: нет окна");
    std::shared_ptr<TReplicaTable> kept(std::move(table));
    TReplicaTable* answer = kept.get();
    QObject::connect(window, &QObject::destroyed, [kept] {});
    return answer;
}

void FitColumns(QWidget* window, const QTableView& grid) {
    if (QLayout* layout = window->layout()) layout->activate();
    // The row titles' width as the view gives it them, also before it first laid itself out.
    const QHeaderView& rows = *grid.verticalHeader();
    const int rowTitles =
        rows.isVisibleTo(&grid) ? std::clamp(rows.sizeHint().width(), rows.minimumWidth(), rows.maximumWidth()) : 0;
    const int wanted = grid.horizontalHeader()->length() + rowTitles + 2 * grid.frameWidth();
    int width = window->width() - grid.width() + wanted;
    // Never wider than the screen, as no window opens wider: the grid scrolls to the rest.
    if (const QScreen* screen = window->screen()) width = std::min(width, screen->availableGeometry().width());
    window->resize(width, window->height());
}

QWidget* WithPopupMenu(QWidget* window, QMenu* menu, const QPoint& at) {
    window->grab();     // lays the window out, as showing it would
    ProcessMessages();  // the window's posted updates (its actions) first
    menu->popup(window->mapToGlobal(at));
    if (!pumpFor(kShowLimitMs, [menu] { return menu->isVisible(); })) throw std::runtime_error("меню не открылось");
    ProcessMessages();
    const QPixmap items = menu->grab();
    menu->hide();
    const QPixmap form = window->grab();
    const QRect all = QRect(QPoint(0, 0), form.size()).united(QRect(at, items.size()).adjusted(-1, -1, 1, 1));
    QPixmap picture(all.size());
    picture.fill(QColor(0x3a, 0x6e, 0xa5));
    QPainter canvas(&picture);
    canvas.drawPixmap(-all.topLeft(), form);
    canvas.drawPixmap(at - all.topLeft(), items);
    canvas.setPen(QColor(120, 120, 120));
    canvas.drawRect(QRect(at - all.topLeft(), items.size()).adjusted(-1, -1, 0, 0));  // the pop-up's own border
    canvas.end();
    auto* shown = new QLabel;
    shown->setObjectName(QString::fromLatin1(window->metaObject()->className()));
    shown->setPixmap(picture);
    const QPointer<QWidget> owned(window);
    QObject::connect(shown, &QObject::destroyed, [owned] { delete owned.data(); });
    shown->show();
    return shown;
}

TScreenshot::TScreenshot(std::string name, TWindowMaker make) {
    Registry().push_back({std::move(name), std::move(make)});
}

std::vector<TScreenshotEntry> ScreenshotEntries() {
    std::vector<TScreenshotEntry> entries = Registry();
    std::sort(entries.begin(), entries.end(),
              [](const TScreenshotEntry& a, const TScreenshotEntry& b) { return a.name < b.name; });
    return entries;
}

int TakeScreenshots(const TReplica& replica, const std::string& folder) {
    QDir().mkpath(QString::fromStdString(folder));
    // As the client start does: the registry of open windows in the run folder, and the shared
    // data module that the windows take their actions and images from.
    if (!InitFormsControl()) std::printf("Ошибка: реестр окон не создан\n");
    TTCBaseData data;
    int written = 0, failed = 0;
    for (const TScreenshotEntry& entry : ScreenshotEntries()) {
        const QString file = QDir(QString::fromStdString(folder)).filePath(QString::fromStdString(entry.name) + ".png");
        if (const std::optional<std::string> failure = Take(entry, replica, file)) {
            std::printf("Ошибка снимка %s: %s\n", entry.name.c_str(), failure->c_str());
            ++failed;
        } else {
            std::printf("Снимок %s.png\n", entry.name.c_str());
            ++written;
        }
        std::fflush(stdout);
    }
    std::printf("Снимков записано: %d, с ошибкой: %d\n", written, failed);
    std::fflush(stdout);
    TermFormsControl();
    return failed == 0 && written > 0 ? 0 : 1;
}

}  // namespace screenshots
