// End to end in Run mode: a grid view on a real canvas whose Button cell
// writes through the session's single write path to a loopback libmodbus
// server's coil, and whose Value cell shows a register the driver reads.
#include "types_fixture.h"

#include "comms/modbus/modbus_driver.h"
#include "core/json.h"
#include "project/project_document.h"
#include "project/widget_records.h"
#include "runtime/project_session.h"
#include "runtime/tag_router.h"
#include "support/modbus_peer.h"
#include "support/test_support.h"
#include "widgets/base/canvas.h"
#include "widgets/base/widget_registry.h"
#include "widgets/types/grid_view.h"

#include <QTest>

#include <gtest/gtest.h>

namespace hmi::widgets::test {
namespace {

using hmi::test::MbRequest;
using hmi::test::MbTable;

// Passes the router's tag updates on to the canvas. The pointer is not owned and is used
// unchecked, so it has to be set before the sink is handed to the router.
struct ScreenSink : TagSink {
    Canvas* canvas = nullptr;
    void update_tag(const QString& tag, const Value& value) override { canvas->update_tag(tag, value); }
};

TEST(GridViewOnModbus, ButtonCellWritesOneThenZeroAndValueCellsShowTheCache)
{
    ensure_widget_types();
    hmi::test::ModbusTcpTestServer server;
    ASSERT_TRUE(server.start());

    ProjectDocument doc = blank_project(List());
    // Tag addresses count from one while the server's tables count from zero: "CO:1" is the coil
    // read below as number 0.
    doc.set(u"tags", json_parse(QByteArray(R"([
        {"name": "Start", "data_type": "BOOL", "plc_address": "CO:1"},
        {"name": "Level", "data_type": "INT", "plc_address": "HR:40001"}])")));
    ProjectSession session(std::move(doc));
    session.tags_changed();
    auto driver = std::make_shared<comms::ModbusDriver>();
    // The port is asked from the running server, so the server has to be started before the driver
    // connects.
    ASSERT_TRUE(driver->connect(Dict{{QStringLiteral("mode"), Value("tcp")},
                                     {QStringLiteral("host"), Value("127.0.0.1")},
                                     {QStringLiteral("port"), Value(server.port())},
                                     {QStringLiteral("unit_id"), Value(1)}}));
    session.set_main_driver(driver);

    Canvas canvas;
    canvas.resize(600, 400);
    canvas.show();
    ScreenSink screens;
    screens.canvas = &canvas;
    session.router().set_sink(SinkRole::Screens, &screens);
    session.router().mark_relevant(QStringList{QStringLiteral("Start"), QStringLiteral("Level")});

    Dict rec = default_widget_record(u"GridView");
    rec.update(json_parse(QByteArray(R"({"cells": [[{"cell_type": "Button", "tag_name": "Start", "label": "Start"},
        {"tag_name": "Level", "decimals": 0}]]})")).as_dict());
    // release() ends the unique_ptr's ownership; otherwise the grid would be deleted at the end of
    // this statement, before the canvas gets it.
    auto* grid = static_cast<GridView*>(build_widget(Value(rec), 1.0).release());
    canvas.add_widget(grid);
    std::vector<WriteResult> results;
    // The grid just asks for a write; this handler carries it out through the session and keeps
    // each result, so the number of requests can be checked too.
    QObject::connect(grid, &GridView::cell_write_request, &canvas, [&](const QString& tag, const Value& value) {
        results.push_back(session.write_tag(tag, value, WriteOrigin::Operator));
    });
    // Outside edit mode a mouse press works the button; in edit mode, as in the canvas test
    // further down, it selects the cell.
    canvas.set_edit_mode(false);

    const QPoint button = grid->_cell_rect(0, 0).center().toPoint();
    QTest::mousePress(grid, Qt::LeftButton, {}, button);
    // The coil must read 1 while the button is still held. Releasing without waiting could let the
    // 0 overwrite it before the test has seen it.
    ASSERT_TRUE(hmi::test::wait_until([&] { return server.get(MbTable::Coils, 0) == 1; }));
    QTest::mouseRelease(grid, Qt::LeftButton, {}, button);
    // Function 5 writes a single coil, with 0xFF00 for on and 0 for off. Comparing the whole list
    // also rules out repeated writes and a wrong order, which the coil's final state would not
    // show.
    ASSERT_TRUE(hmi::test::wait_until([&] {
        std::vector<int> coil_writes;
        for (const MbRequest& r : server.requests())
            if (r.function == 5 && r.address == 0)
                coil_writes.push_back(r.quantity);
        return coil_writes == std::vector<int>{0xFF00, 0};
    }));
    EXPECT_EQ(server.get(MbTable::Coils, 0), 0);
    ASSERT_EQ(results.size(), 2u);
    for (const WriteResult& r : results)
        EXPECT_TRUE(r.ok()) << r.message.toStdString();

    // A value through the session's receive path lands in the cell.
    session.router().receive(QStringLiteral("Level"), Value(42));
    // The cell keeps two forms: the number it works with, as a double, and the value as it was
    // received, still an integer.
    EXPECT_EQ(grid->cell(0, 1)._value, 42.0);
    EXPECT_EQ(grid->cell(0, 1)._raw_value, Value(42));
    // The canvas and the sink are declared after the session and so are destroyed before it; the
    // drivers are stopped while both still exist.
    session.stop_drivers();
}

}  // namespace
}  // namespace hmi::widgets::test

namespace hmi::widgets::test {
namespace {

// The designer's path: a 4 x 5 grid with a merged title row, saved with the
// screen as JSON, opened again and fed live values in Run mode.
TEST(GridViewOnCanvas, BuiltSavedReopenedAndLive)
{
    ensure_widget_types();
    // The text is all that outlives the inner block. The first canvas is gone by the time the
    // second loads, so whatever the second holds came from the JSON.
    QByteArray saved;
    {
        Canvas canvas;
        canvas.resize(800, 600);
        canvas.show();
        auto* grid = new GridView;
        canvas.add_widget(grid);
        grid->set_grid_rows(4);
        grid->set_grid_cols(5);
        // A plain click picks the first cell and a Shift click extends the selection to column 4,
        // giving merge_selected() the whole top row. The grid is sized beforehand because the cell
        // rectangles depend on its rows and columns.
        QTest::mousePress(grid, Qt::LeftButton, {}, grid->_cell_rect(0, 0).center().toPoint());
        QTest::mouseRelease(grid, Qt::LeftButton, {}, grid->_cell_rect(0, 0).center().toPoint());
        QTest::mousePress(grid, Qt::LeftButton, Qt::ShiftModifier, grid->_cell_rect(0, 4).center().toPoint());
        QTest::mouseRelease(grid, Qt::LeftButton, Qt::ShiftModifier, grid->_cell_rect(0, 4).center().toPoint());
        grid->merge_selected();
        grid->cell(0, 0) = GridCell::from_dict(json_parse(QByteArray(R"({"cell_type": "Text", "label": "Line 1"})")).as_dict());
        for (int c = 0; c < 5; ++c)
            grid->cell(1, c).set(QStringLiteral("tag_name"), QStringLiteral("Flow%1").arg(c));
        // The cells above were changed directly, so the grid is told of it once, after the last
        // change and before saving.
        grid->cells_edited();
        saved = json_dump_string(canvas.to_dict(), 2).toUtf8();
    }
    Canvas canvas;
    canvas.resize(800, 600);
    canvas.show();
    canvas.load_dict(json_parse(saved).as_dict());
    ASSERT_EQ(canvas.widgets().size(), 1);
    auto* grid = qobject_cast<GridView*>(canvas.widgets().front());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->grid_rows(), 4);
    EXPECT_EQ(grid->grid_cols(), 5);
    EXPECT_EQ(json_dump_string(grid->table.merges_value(), -1), R"([{"row": 0, "col": 0, "rows": 1, "cols": 5}])");
    // A point within a merged area belongs to its top left cell, so the place where column 3 would
    // be answers with row 0, column 0.
    EXPECT_EQ(grid->_cell_at(grid->_cell_rect(0, 3).center()), std::optional<GridPos>(GridPos{0, 0}));
    // Saving again must give the same bytes. This is checked before any live value arrives, and
    // with the same indent of 2 as the first save.
    EXPECT_EQ(json_dump_string(canvas.to_dict(), 2).toUtf8(), saved);

    canvas.set_edit_mode(false);
    // The value is fed straight to the canvas, without a session or router. Tag names were
    // numbered by column, so Flow3 belongs to row 1, column 3.
    canvas.update_tag(QStringLiteral("Flow3"), Value(12.5));
    EXPECT_EQ(grid->cell(1, 3)._value, 12.5);
    EXPECT_TRUE(canvas.all_tags().contains(QStringLiteral("Flow0")));
}

}  // namespace
}  // namespace hmi::widgets::test
