// The alarm banner: its record, its own evaluation and the adoption of the
// session's log on the main window's canvas, the icon, the Alarm List window
// and the PDF report read back with Poppler.
#include "widgets/types/alarm_banner.h"

#include "core/json.h"
#include "dialogs/prompter.h"
#include "project/alarm_records.h"
#include "project/project_document.h"
#include "runtime/alarm_banners.h"
#include "runtime/project_session.h"
#include "widgets/base/canvas.h"
#include "widgets/types/alarm_log_model.h"
#include "widgets/types/alarm_log_view.h"
#include "support/pdf_text.h"

#include <QDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QBrush>
#include <QFont>
#include <QHeaderView>
#include <QImage>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <poppler-qt6.h>

#include <gtest/gtest.h>

#include <random>

#include <memory>

namespace {

using hmi::Dict;
using hmi::List;
using hmi::Value;
using hmi::widgets::AlarmBannerWidget;
using hmi::widgets::RecordingPrompter;

Dict row(const QString& tag, const QString& condition, const QString& message, const QString& priority = "Med")
{
    return Dict{{"tag", tag}, {"condition", condition}, {"message", message}, {"priority", priority}, {"group", ""}};
}

Dict entry(const QString& message, bool active, const QString& priority = "Med")
{
    Dict e = hmi::make_alarm_occurrence(Value(row("T", "1", message, priority)), "2026-01-01 10:00:00");
    e.set("active", Value(active));
    return e;
}

// The main window's part: a window holding the canvas, and its canvas host.
class HostWindow : public QWidget, public hmi::widgets::CanvasHost {
public:
    void _nudge_selected(int, bool) override {}
};

TEST(AlarmBanner, RecordDefaultsMigrationAndWidths)
{
    AlarmBannerWidget w;
    EXPECT_EQ(w.size(), QSize(320, 40));
    Dict d = w.to_dict();
    EXPECT_EQ(hmi::json_dump_string(d.get(u"alarms"), -1),
              R"([{"tag": "", "condition": "1", "message": "Alarm 1", "priority": "Med", "group": ""}])");

    d.set("alarms", List{Value(row("A", "1", "a", " High ")), Value(row("A", "1", "b", "Medium")),
                         Value(Dict{{"tag", "A"}}), Value(7)});
    d.set("max_log_entries", Value(3));
    d.set("column_widths", List{Value(1), Value(2), Value(3), Value(4), Value(5)});
    d.set("config_column_widths", Value("text"));
    AlarmBannerWidget loaded;
    loaded.from_dict(d);  // a row that is no record is kept, not refused
    const Dict back = loaded.to_dict();
    const List rows = back.get(u"alarms").as_list();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].as_dict().get(u"priority"), Value("High"));
    EXPECT_EQ(rows[1].as_dict().get(u"priority"), Value("Med"));
    EXPECT_EQ(rows[2].as_dict().get(u"priority"), Value("Med"));
    EXPECT_EQ(rows[3], Value(7));
    EXPECT_EQ(back.get(u"max_log_entries"), Value(3));  // a loaded cap stays as stored
    EXPECT_EQ(hmi::json_dump_string(back.get(u"column_widths"), -1), "[130, 220, 100, 100, 100, 100]");
    EXPECT_EQ(hmi::json_dump_string(back.get(u"config_column_widths"), -1), "[]");
    EXPECT_EQ(loaded.all_tags(), (QSet<QString>{"A"}));
}

TEST(AlarmBanner, OwnEvaluationAndTheCapSetInPlace)
{
    AlarmBannerWidget w;
    w.alarms = List{Value(row("A", "1", "one")), Value(row("A", "1", "two"))};
    w.set_edit_mode(false);
    for (int i = 0; i < 10; ++i)
        w.receive_tag("A", Value(1));
    List log = w.alarm_log();
    ASSERT_EQ(log.size(), 2);  // ten matching values, one occurrence per row
    EXPECT_EQ(log[0].as_dict().get(u"occurred_at"), log[1].as_dict().get(u"occurred_at"));
    EXPECT_TRUE(w.flashing());
    w.receive_tag("A", Value(0));
    EXPECT_FALSE(log[0].as_dict().get(u"active").truthy());
    EXPECT_FALSE(w.flashing());
    EXPECT_TRUE(w.flash_on());

    for (int i = 0; i < 30; ++i) {
        w.receive_tag("A", Value(1));
        w.receive_tag("A", Value(0));
    }
    ASSERT_EQ(log.size(), 62);
    w.set_max_log_entries(3);
    EXPECT_EQ(w.to_dict().get(u"max_log_entries"), Value(10));
    EXPECT_EQ(log.size(), 10);  // the same list, trimmed from the front
    w.set_max_log_entries(100000);
    EXPECT_EQ(w.to_dict().get(u"max_log_entries"), Value(5000));
}

TEST(AlarmBanner, IconGeometryRoundsHalvesToEven)
{
    const auto g = AlarmBannerWidget::icon_geometry(320, 40);
    EXPECT_EQ(g.apex, QPointF(160, 2));
    EXPECT_EQ(g.right, QPointF(178, 34.4));
    EXPECT_EQ(g.left, QPointF(142, 34.4));
    EXPECT_DOUBLE_EQ(g.outline, 2.16);
    EXPECT_EQ(g.mark_font_pt, 18);
    EXPECT_DOUBLE_EQ(g.mark.top(), 17.3);
    const auto small = AlarmBannerWidget::icon_geometry(25, 25);
    EXPECT_DOUBLE_EQ(small.outline, 0.06 * 23);
    EXPECT_EQ(small.mark_font_pt, 11);
    EXPECT_EQ(AlarmBannerWidget::icon_geometry(45, 45).apex.y(), 22.5 - 41 / 2.0);  // inset 4, not 5
}

TEST(AlarmBanner, ModesShowOrHideTheTable)
{
    AlarmBannerWidget w;
    w.show();
    Dict d = w.to_dict();
    d.set("display_mode", Value("Fixed"));
    w.from_dict(d);
    EXPECT_TRUE(w.fixed_table()->isVisible());
    EXPECT_TRUE(w.fixed_toolbar()->isVisible());
    w.set_display_mode("Other");
    EXPECT_FALSE(w.fixed_table()->isVisible());
    EXPECT_EQ(w.to_dict().get(u"display_mode"), Value("Other"));
}

TEST(AlarmBanner, FixedTableUpdatesItsRowsInPlace)
{
    AlarmBannerWidget w;
    w.alarms = List{Value(row("A", "1", "a", "High"))};
    List log = w.alarm_log();
    for (const char* m : {"A", "B", "C"})
        log.append(Value(entry(m, false)));
    w.set_display_mode("Fixed");
    w.set_edit_mode(false);
    w.show();
    hmi::widgets::AlarmLogModel* model = w.fixed_model();
    const auto text = [&](int r, int c) { return model->index(r, c).data().toString(); };
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(text(0, 1), "C");
    EXPECT_EQ(text(2, 1), "A");
    EXPECT_EQ(model->headerData(4, Qt::Horizontal).toString(), "Status");
    w.fixed_table()->selectRow(1);  // B

    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    w.receive_tag("other", Value(1));  // no entry changes: no signal at all
    EXPECT_EQ(inserted.count() + removed.count() + changed.count(), 0);

    // A new occurrence goes on top; the selection stays on its entry.
    w.receive_tag("A", Value(1));
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), 0);
    EXPECT_EQ(text(0, 1), "a");
    EXPECT_EQ(text(0, 4), "ACTIVE");
    EXPECT_EQ(model->index(0, 0).data(Qt::BackgroundRole).value<QBrush>().color(), QColor("#e53935"));
    EXPECT_TRUE(model->index(0, 3).data(Qt::FontRole).value<QFont>().bold());
    const QModelIndexList selected = w.fixed_table()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].row(), 2);

    // Clearing it changes that row alone.
    w.receive_tag("A", Value(0));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 0);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 0);
    EXPECT_EQ(text(0, 4), "Cleared");
    EXPECT_EQ(model->index(0, 0).data(Qt::ForegroundRole).value<QBrush>().color(), QColor("#8899bb"));
    EXPECT_FALSE(model->index(0, 0).data(Qt::FontRole).isValid());

    // A trim removes the oldest rows from the bottom; a deletion in the
    // middle removes its row.
    for (int i = 0; i < 8; ++i)
        log.append(Value(entry(QString("N%1").arg(i), true)));
    w.receive_tag("other", Value(3));
    EXPECT_EQ(inserted.count(), 2);
    w.set_max_log_entries(10);
    ASSERT_EQ(model->rowCount(), 10);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 10);
    EXPECT_EQ(removed[0][2].toInt(), 11);
    EXPECT_EQ(text(0, 1), "N7");
    EXPECT_EQ(text(9, 1), "C");
    log.remove_at(5);  // N3
    w.receive_tag("other", Value(2));
    ASSERT_EQ(removed.count(), 2);
    EXPECT_EQ(removed[1][1].toInt(), 4);
    EXPECT_EQ(text(4, 1), "N2");
    EXPECT_EQ(reset.count(), 0);
}

// Whatever the log goes through (raises, clears, trims of the oldest,
// deletions anywhere, acknowledges), the rows show it newest first with its
// flags as they are, and no edit resets the model.
TEST(AlarmBanner, LogModelRowsFollowEveryEditOfTheLog)
{
    std::mt19937 random(7);
    List log;
    hmi::widgets::AlarmLogModel model;
    model.set_log(log);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    std::vector<Dict> open;
    int made = 0;
    for (int step = 0; step < 3000; ++step) {
        const int what = int(random() % 10);
        bool acked = false;
        if (what < 4) {
            const Dict e = entry(QString("E%1").arg(made++), true);
            log.append(Value(e));
            open.push_back(e);
        } else if (what < 6 && !open.empty()) {
            const std::size_t k = random() % open.size();
            open[k].set(QStringLiteral("active"), Value(false));
            open.erase(open.begin() + std::ptrdiff_t(k));
        } else if (what < 8 && log.size() > 30) {
            const int trim = 1 + int(random() % 3);
            for (int i = 0; i < trim; ++i)
                log.remove_at(0);
        } else if (what == 8 && log.size() > 2) {
            log.remove_at(qsizetype(random() % std::uint32_t(log.size())));
        } else if (log.size() > 0) {
            log[qsizetype(random() % std::uint32_t(log.size()))].as_dict().set(QStringLiteral("ack"), Value(true));
            acked = true;
        }
        if (acked)
            model.recheck_flags();
        else
            model.sync();
        ASSERT_EQ(model.rowCount(), int(log.size())) << step;
        for (int r = 0; r < model.rowCount(); ++r) {
            const Value& e = log[log.size() - 1 - r];
            ASSERT_TRUE(model.entry_at(r).same_object(e)) << step << " row " << r;
            ASSERT_EQ(model.index(r, 4).data().toString(), hmi::view_alarm_occurrence(e).status()) << step;
            ASSERT_EQ(model.index(r, 5).data().toString(), hmi::view_alarm_occurrence(e).ack_text()) << step;
        }
    }
    EXPECT_EQ(reset.count(), 0);
}

// Counts the paint events a widget receives.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget* w) { w->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// A Fixed banner in Run mode on screen, its log full with `entries` cleared
// occurrences.
std::unique_ptr<AlarmBannerWidget> shown_fixed_banner(const List& rows, int entries)
{
    auto w = std::make_unique<AlarmBannerWidget>();
    w->alarms = rows;
    w->set_max_log_entries(entries);
    List log = w->alarm_log();
    for (int i = 0; i < entries; ++i)
        log.append(Value(entry(QString("E%1").arg(i), false)));
    w->set_display_mode("Fixed");
    w->resize(800, 400);
    w->set_edit_mode(false);
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    QCoreApplication::processEvents();
    return w;
}

// A burst of transitions, each handled in its own turn of the event loop as
// tags arrive, moves the rows at once and paints the table once, however
// long the burst and the log; the row labels kept are not measured again.
TEST(AlarmBanner, FixedTableRepaintsABurstOfTransitionsOnce)
{
    for (const int transitions : {10, 100}) {
        for (const int entries : {200, 2000}) {
            SCOPED_TRACE(testing::Message() << transitions << " transitions, " << entries << " entries");
            auto w = shown_fixed_banner(List{Value(row("A", "1", "a", "High"))}, entries);
            QTableView* table = w->fixed_table();
            auto* labels = dynamic_cast<hmi::widgets::AlarmLogHeader*>(table->verticalHeader());
            ASSERT_TRUE(labels);
            // The frame ends when the test says, not by the clock.
            w->fixed_repaints()->set_frame_ms(3600 * 1000);
            PaintCount cell_paints(table->viewport()), label_paints(labels);
            QSignalSpy reset(w->fixed_model(), &QAbstractItemModel::modelReset);
            QSignalSpy inserted(w->fixed_model(), &QAbstractItemModel::rowsInserted);
            const int measured = labels->labels_measured();
            for (int i = 0; i < transitions; ++i) {
                w->receive_tag("A", Value(i % 2 == 0 ? 1 : 0));
                QCoreApplication::processEvents();
            }
            EXPECT_EQ(inserted.count(), transitions / 2);
            EXPECT_EQ(w->fixed_model()->rowCount(), entries);
            EXPECT_EQ(w->fixed_model()->index(0, 4).data().toString(), "Cleared");
            EXPECT_EQ(cell_paints.count + label_paints.count, 0);
            EXPECT_TRUE(w->fixed_repaints()->holding());
            EXPECT_EQ(labels->labels_measured(), measured);

            w->fixed_repaints()->flush();
            EXPECT_TRUE(QTest::qWaitFor([&] { return cell_paints.count >= 1; }, 5000));
            QCoreApplication::processEvents();
            EXPECT_EQ(cell_paints.count, 1);
            EXPECT_EQ(label_paints.count, 1);
            EXPECT_EQ(reset.count(), 0);
        }
    }
}

// Once the frame of a burst ends, the table shows exactly what the log
// holds: its rows newest first with their texts and colours, the selection
// on its entry, and the pixels of a table that draws every cell afresh.
TEST(AlarmBanner, FixedTableShowsTheLogOnceTheBurstsFrameEnds)
{
    const List rows{Value(row("A", "1", "a", "High")), Value(row("B", "1", "b", "Low")),
                    Value(row("C", "1", "c", "Critical"))};
    auto w = shown_fixed_banner(rows, 40);
    QTableView* table = w->fixed_table();
    hmi::widgets::AlarmLogModel* model = w->fixed_model();
    List log = w->alarm_log();
    table->selectRow(5);
    const Value chosen = model->entry_at(5);
    std::mt19937 random(11);
    for (int i = 0; i < 60; ++i) {
        w->receive_tag(QString(QChar(u'A' + int(random() % 3))), Value(int(random() % 2)));
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->fixed_repaints()->holding(); }, 5000));

    ASSERT_EQ(model->rowCount(), int(log.size()));
    for (int r = 0; r < model->rowCount(); ++r) {
        const Value& e = log[log.size() - 1 - r];
        const hmi::AlarmOccurrenceView v = hmi::view_alarm_occurrence(e);
        ASSERT_TRUE(model->entry_at(r).same_object(e)) << r;
        EXPECT_EQ(model->index(r, 1).data().toString(), v.message) << r;
        EXPECT_EQ(model->index(r, 4).data().toString(), v.status()) << r;
        EXPECT_EQ(model->index(r, 0).data(Qt::BackgroundRole).value<QBrush>().color(),
                  QColor(v.active ? hmi::alarm_priority_color(v.priority) : QString("#ffffff")))
            << r;
    }
    const int at = int(log.size() - 1 - log.index_of_object(chosen));
    EXPECT_EQ(table->selectionModel()->selectedRows(), QModelIndexList{model->index(at, 0)});

    // Drawn as a window's back buffer of either kind holds it.
    auto* cells = dynamic_cast<hmi::widgets::AlarmLogDelegate*>(table->itemDelegate());
    ASSERT_TRUE(cells);
    QStyledItemDelegate plain;
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
        const auto drawn = [&] {
            QImage image(table->size(), format);
            image.fill(Qt::black);
            table->render(&image);
            return image;
        };
        table->setItemDelegate(cells);
        const QImage kept = drawn();
        const int fresh = cells->cells_drawn();
        EXPECT_EQ(drawn(), kept) << format;
        EXPECT_EQ(cells->cells_drawn(), fresh) << format;  // the second time every cell is a copy
        table->setItemDelegate(&plain);
        EXPECT_EQ(drawn(), kept) << format;
    }
    table->setItemDelegate(cells);
}

// While an alarm is active the icon flashes; a Fixed banner shows no icon,
// and its flashing repaints nothing (the table it covers stays as drawn).
TEST(AlarmBanner, OnlyThePopupIconRepaintsAsItFlashes)
{
    auto w = shown_fixed_banner(List{Value(row("A", "1", "a", "High"))}, 20);
    w->receive_tag("A", Value(1));
    w->fixed_repaints()->flush();
    QCoreApplication::processEvents();
    ASSERT_TRUE(w->flashing());
    PaintCount banner_paints(w.get()), cell_paints(w->fixed_table()->viewport());
    w->_on_flash_tick();
    QCoreApplication::processEvents();
    EXPECT_EQ(banner_paints.count + cell_paints.count, 0);
    EXPECT_FALSE(w->flash_on());

    w->set_display_mode("Popup");
    QCoreApplication::processEvents();
    banner_paints.count = 0;
    w->_on_flash_tick();
    EXPECT_TRUE(QTest::qWaitFor([&] { return banner_paints.count == 1; }, 5000));
    EXPECT_TRUE(w->flash_on());
}

// A new occurrence on top of a full log and its clear leave the row labels'
// records as they were: no row count change, no walk of every row's record,
// and no new layout of the table, however long the log.
TEST(AlarmBanner, FixedTableTransitionsAtAFullLogWalkNoRows)
{
    for (const int entries : {500, 5000}) {
        SCOPED_TRACE(testing::Message() << entries << " entries");
        auto w = shown_fixed_banner(List{Value(row("A", "1", "a", "High"))}, entries);
        QHeaderView* labels = w->fixed_table()->verticalHeader();
        auto* own = dynamic_cast<hmi::widgets::AlarmLogHeader*>(labels);
        ASSERT_TRUE(own);
        QSignalSpy counts(labels, &QHeaderView::sectionCountChanged);
        QSignalSpy inserted(w->fixed_model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(w->fixed_model(), &QAbstractItemModel::rowsRemoved);
        const int general = own->general_changes();
        for (int i = 0; i < 20; ++i) {
            w->receive_tag("A", Value(i % 2 == 0 ? 1 : 0));
            QCoreApplication::processEvents();
        }
        w->fixed_repaints()->flush();
        QCoreApplication::processEvents();
        EXPECT_EQ(inserted.count(), 10);
        EXPECT_EQ(removed.count(), 10);
        EXPECT_EQ(counts.count(), 0);
        EXPECT_EQ(own->general_changes(), general);
        EXPECT_EQ(labels->count(), entries);
        EXPECT_EQ(labels->length(), entries * labels->defaultSectionSize());
    }
}

// Whatever its rows' records hold (all alike, a row of its own height, a
// hidden row) and wherever it is scrolled, a log table shows after a burst
// of transitions, trims and a deletion exactly what a plain table on the
// same log shows: the same pixels, rows, selection and scroll position.
TEST(AlarmBanner, LogTableShowsWhatAPlainTableShows)
{
    enum class Rows { Alike, OneTaller, OneHidden };
    for (const Rows rows : {Rows::Alike, Rows::OneTaller, Rows::OneHidden}) {
        SCOPED_TRACE(int(rows));
        auto w = shown_fixed_banner(List{Value(row("A", "1", "a", "High")), Value(row("B", "1", "b", "Low"))}, 60);
        QTableView* table = w->fixed_table();
        List log = w->alarm_log();
        // The plain table: Qt's own header and cells, set up and styled as
        // the banner's, inside a parent styled as the banner.
        QWidget frame;
        frame.setStyleSheet(w->styleSheet());
        auto* plain = new QTableView(&frame);
        hmi::widgets::AlarmLogModel plain_model;
        plain_model.set_log(log);
        plain->setModel(&plain_model);
        plain->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
        plain->horizontalHeader()->setCascadingSectionResizes(false);
        plain->horizontalHeader()->setStretchLastSection(false);
        for (int c = 0; c < plain_model.columnCount(); ++c)
            plain->setColumnWidth(c, table->columnWidth(c));
        plain->verticalHeader()->setSectionsClickable(true);
        plain->verticalHeader()->setHighlightSections(true);
        plain->setEditTriggers(QAbstractItemView::NoEditTriggers);
        plain->setSelectionBehavior(QAbstractItemView::SelectRows);
        plain->setStyleSheet(table->styleSheet());
        plain->resize(table->size());
        frame.resize(table->size());
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
        for (QTableView* t : {table, plain}) {
            if (rows == Rows::OneTaller)
                t->verticalHeader()->resizeSection(7, 41);
            if (rows == Rows::OneHidden)
                t->setRowHidden(4, true);
            t->selectRow(12);
            t->verticalScrollBar()->setValue(9);
        }
        auto* own = dynamic_cast<hmi::widgets::AlarmLogHeader*>(table->verticalHeader());
        ASSERT_TRUE(own);
        const int general = own->general_changes();
        std::mt19937 random(5);
        for (int i = 0; i < 40; ++i) {
            if (i == 25)
                log.remove_at(20);
            w->receive_tag(i % 3 == 0 ? "B" : "A", Value(int(random() % 2)));
            plain_model.sync();
            QCoreApplication::processEvents();
        }
        w->fixed_repaints()->flush();
        QCoreApplication::processEvents();
        // The header's general handling walked its records only where rows
        // differ, and where rows are alike for the deletion alone: its row
        // dropped, and a record added by the next occurrence, which no
        // longer trims one.
        const int walks = own->general_changes() - general;
        if (rows == Rows::Alike)
            EXPECT_EQ(walks, 2);
        else
            EXPECT_GT(walks, 4);

        ASSERT_EQ(table->model()->rowCount(), plain_model.rowCount());
        EXPECT_EQ(table->verticalHeader()->count(), plain->verticalHeader()->count());
        EXPECT_EQ(table->verticalScrollBar()->value(), plain->verticalScrollBar()->value());
        EXPECT_EQ(table->verticalScrollBar()->maximum(), plain->verticalScrollBar()->maximum());
        const auto selected = [](QTableView* t) {
            std::vector<int> out;
            for (const QModelIndex& i : t->selectionModel()->selectedRows())
                out.push_back(i.row());
            return out;
        };
        EXPECT_EQ(selected(table), selected(plain));
        EXPECT_EQ(selected(plain).size(), 1u);
        EXPECT_EQ(table->currentIndex().row(), plain->currentIndex().row());
        for (int r = 0; r < plain_model.rowCount(); ++r) {
            ASSERT_EQ(table->rowHeight(r), plain->rowHeight(r)) << r;
            ASSERT_EQ(table->isRowHidden(r), plain->isRowHidden(r)) << r;
        }
        // What the window shows of the table, painted a frame at a time as
        // the rows changed, is what the table draws afresh.
        const auto fresh = [&] { return table->grab().toImage().convertToFormat(QImage::Format_RGB32); };
        const auto on_screen = [&] {
            QWidget* window = table->window();
            const QPoint at = table->mapTo(window, QPoint(0, 0));
            return window->screen()
                ->grabWindow(window->winId(), at.x(), at.y(), table->width(), table->height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        };
        EXPECT_TRUE(QTest::qWaitFor([&] { return on_screen() == fresh(); }, 5000));

        // Drawn as a window's back buffer of either kind holds it; the
        // second time every row label is a copy.
        for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
            const auto drawn = [&](QWidget* t) {
                QImage image(t->size(), format);
                image.fill(Qt::black);
                t->render(&image);
                return image;
            };
            const QImage kept = drawn(table);
            const int fresh = own->labels_drawn();
            EXPECT_EQ(drawn(table), kept) << format;
            EXPECT_EQ(own->labels_drawn(), fresh) << format;
            EXPECT_EQ(kept, drawn(plain)) << format;
        }
    }
}

class BannerOnCanvas : public ::testing::Test {
protected:
    void SetUp() override
    {
        hmi::ProjectDocument doc = hmi::blank_project(List());
        session = std::make_unique<hmi::ProjectSession>(std::move(doc));
        canvas = new hmi::widgets::Canvas(&host);
        canvas->set_host(&host);
        canvas->set_prompter(&prompts);
        canvas->set_store_session(session.get());
        banner = new AlarmBannerWidget;
        banner->widget_id = "b1";
        canvas->add_widget(banner);
        host.show();
    }
    QTableView* list_table() { return banner->list_dialog()->findChild<QTableView*>(); }
    QVariant cell(int r, int c, int role = Qt::DisplayRole) { return list_table()->model()->index(r, c).data(role); }
    QColor background(int r, int c) { return cell(r, c, Qt::BackgroundRole).value<QBrush>().color(); }
    QColor foreground(int r, int c) { return cell(r, c, Qt::ForegroundRole).value<QBrush>().color(); }
    void click(const QString& button) { banner->list_dialog()->findChild<QPushButton*>(button)->click(); }

    std::unique_ptr<hmi::ProjectSession> session;
    HostWindow host;
    hmi::widgets::Canvas* canvas = nullptr;
    AlarmBannerWidget* banner = nullptr;
    RecordingPrompter prompts;
};

TEST_F(BannerOnCanvas, AdoptsTheStoresListAndEvaluatesNothingItself)
{
    banner->alarms = List{Value(row("A", "1", "one"))};
    banner->set_edit_mode(false);
    banner->receive_tag("A", Value(1));
    auto* alarms = session->part<hmi::AlarmBanners>();
    ASSERT_TRUE(alarms);
    const List stored = alarms->log_store().get(u"b1").as_list();
    EXPECT_TRUE(stored.same_object(banner->alarm_log()));
    EXPECT_TRUE(stored.empty());
}

TEST_F(BannerOnCanvas, ListWindowNewestFirstAcknowledgeAndDeleteByIdentity)
{
    banner->set_edit_mode(false);
    banner->receive_tag("none", Value());
    List log = banner->alarm_log();
    const Dict a = entry("A", false), b = entry("B", true, "High"), c = entry("C", true, "Critical");
    log.append(Value(a));
    log.append(Value(b));
    log.append(Value(c));
    banner->_open_alarm_list();
    QTableView* t = list_table();
    ASSERT_TRUE(t);
    ASSERT_EQ(t->model(), banner->list_model());
    ASSERT_EQ(t->model()->rowCount(), 3);
    EXPECT_EQ(cell(0, 1).toString(), "C");
    EXPECT_EQ(cell(2, 1).toString(), "A");
    EXPECT_EQ(cell(0, 2).toString(), "High");
    EXPECT_EQ(background(0, 0), QColor("#e53935"));
    EXPECT_TRUE(cell(0, 0, Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(foreground(2, 0), QColor("#8899bb"));
    EXPECT_EQ(t->model()->headerData(5, Qt::Horizontal).toString(), "ACK");
    EXPECT_EQ(banner->list_dialog()->size(), QSize(760, 260));
    // A value that changes no entry leaves the table as it is.
    t->selectRow(1);
    QSignalSpy reset(t->model(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(t->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(t->model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(t->model(), &QAbstractItemModel::dataChanged);
    banner->receive_tag("none", Value(2));
    EXPECT_EQ(reset.count() + inserted.count() + removed.count() + changed.count(), 0);
    EXPECT_EQ(t->selectionModel()->selectedRows(), QModelIndexList{t->model()->index(1, 0)});

    // An occurrence logged between the fill and the press moves nothing.
    t->clearSelection();
    t->selectRow(0);
    log.append(Value(entry("D", true)));
    banner->_refresh_alarm_list();
    EXPECT_EQ(cell(0, 1).toString(), "D");
    EXPECT_EQ(t->selectionModel()->selectedRows(), QModelIndexList{t->model()->index(1, 0)});  // still C
    click("Acknowledge");
    EXPECT_TRUE(c.get(u"ack").truthy());
    EXPECT_EQ(cell(1, 5).toString(), "Yes");
    EXPECT_EQ(cell(0, 5).toString(), "No");
    EXPECT_EQ(reset.count(), 0);
    // An occurrence cleared before is acknowledged the same way.
    t->clearSelection();
    t->selectRow(3);  // A
    click("Acknowledge");
    EXPECT_TRUE(a.get(u"ack").truthy());
    EXPECT_EQ(cell(3, 5).toString(), "Yes");

    t->clearSelection();
    t->selectRow(3);  // A
    log.append(Value(entry("E", true)));
    prompts.answer(QMessageBox::Yes);
    click("Delete");
    ASSERT_EQ(log.size(), 4);
    EXPECT_EQ(log.index_of_object(Value(a)), -1);
    EXPECT_EQ(prompts.calls().back().title, "Delete Alarm");
    ASSERT_EQ(t->model()->rowCount(), 4);
    EXPECT_EQ(cell(0, 1).toString(), "E");
    EXPECT_EQ(cell(3, 1).toString(), "B");

    // Nothing selected: no question.
    t->clearSelection();
    const std::size_t asked = prompts.calls().size();
    click("Delete");
    EXPECT_EQ(prompts.calls().size(), asked);

    // A second open raises the same window; hiding the banner closes it.
    QDialog* first = banner->list_dialog();
    banner->_open_alarm_list();
    EXPECT_EQ(banner->list_dialog(), first);
    banner->hide();
    EXPECT_EQ(banner->list_dialog(), nullptr);
}

TEST_F(BannerOnCanvas, ReportHtmlAndPdfNewestFirstAndAFailedWriteIsNoSuccess)
{
    banner->widget_label = "Line & <1>'s";
    List log = banner->alarm_log();
    log.append(Value(entry("first", false)));
    log.append(Value(entry("a < b & 'c'", true, "Low")));
    const QString html = banner->_build_alarm_report_html();
    EXPECT_NE(html.indexOf("Alarm Report \u2014 Line &amp; &lt;1&gt;&#x27;s</h2>"), -1);
    EXPECT_NE(html.indexOf("<tr style=\"background:#f5d90a; color:#1e2d4a;\"><td>2026-01-01 10:00:00</td>"
                           "<td>a &lt; b &amp; &#x27;c&#x27;</td><td>Low</td><td></td><td>ACTIVE</td><td>No</td></tr>"),
              -1);
    EXPECT_NE(html.indexOf("<tr style=\"background:#ffffff; color:#556677;\">"), -1);

    QTemporaryDir dir;
    const QString path = dir.filePath("report");
    prompts.answer(path);
    banner->_export_pdf();
    EXPECT_EQ(prompts.calls().back().title, "Export Complete");
    EXPECT_EQ(prompts.calls().front().text, "Line_&_<1>'s_Report.pdf");
    std::unique_ptr<Poppler::Document> pdf = Poppler::Document::load(path + ".pdf");
    ASSERT_TRUE(pdf);
    std::unique_ptr<Poppler::Page> page = pdf->page(0);
    ASSERT_TRUE(page);
    EXPECT_GT(page->pageSizeF().width(), page->pageSizeF().height());  // landscape
    const QString text = hmi::test::pdf_page_text(path + ".pdf");
    EXPECT_LT(text.indexOf("a < b"), text.indexOf("first"));
    EXPECT_NE(text.indexOf("a < b"), -1);

    prompts.answer(dir.filePath("missing/folder/x.pdf"));
    banner->_export_pdf();
    EXPECT_EQ(prompts.calls().back().title, "Export Failed");
}

TEST_F(BannerOnCanvas, OnlyARunModeLeftClickOpensTheListAndEditModeClosesIt)
{
    banner->set_edit_mode(true);
    QTest::mouseClick(banner, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(banner->list_dialog(), nullptr);
    banner->set_edit_mode(false);
    QTest::mouseClick(banner, Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_EQ(banner->list_dialog(), nullptr);
    QTest::mouseClick(banner, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_NE(banner->list_dialog(), nullptr);
    banner->set_edit_mode(true);
    EXPECT_EQ(banner->list_dialog(), nullptr);
}

}  // namespace
