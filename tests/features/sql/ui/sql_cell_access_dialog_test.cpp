// The SQL Cell / Row Access dialog: the form writes into the selected entry
// only on real edits, the list and the form agree, and the server buttons
// (Load Tables, Load Columns, Test Read, Map All Columns) ask our TDS
// responder in the background.
#include "features/sql/ui/sql_cell_access_dialog.h"

#include "core/record.h"
#include "dialogs/prompter.h"
#include "dialogs/tag_browser_dialog.h"
#include "support/dialog_answer.h"
#include "project/sql_cell_access.h"
#include "sql_test_peer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace hmi::test {
namespace {

namespace sca = sql_cell_access;
using sql_ui::SqlCellAccessDialog;
using T = TdsResponder::Type;

// The responder's reply is registered under this text, so it has to equal what the dialog sends,
// down to spaces and column order.
constexpr char kTables[] =
    "SELECT TABLE_SCHEMA, TABLE_NAME FROM INFORMATION_SCHEMA.TABLES ORDER BY TABLE_SCHEMA, TABLE_NAME";
// @P1 is the bare table name and @P2 its schema, so "dbo.Orders" has to be split before it is
// sent.
constexpr char kColumns[] = "SELECT COLUMN_NAME, DATA_TYPE FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = @P1 "
                            "AND TABLE_SCHEMA = @P2 ORDER BY ORDINAL_POSITION";

// A statement as the responder sees it: each "?" as @P1, @P2, ...
QString arrived(const QString& text)
{
    // "a = ? AND b = ?" becomes "a = @P1 AND b = @P2". Every question mark is replaced, even one
    // inside a quoted name, so this suits only statements that use it for parameters alone.
    QString out;
    int n = 0;
    for (QChar c : text)
        out += c == u'?' ? QStringLiteral("@P%1").arg(++n) : QString(c);
    return out;
}

// The default connection is the one conns() offers; pass "" for an entry that has none yet.
Dict entry(std::int64_t id, const char* name, const char* connection = "MES")
{
    Dict e = sca::new_entry(Value(id), QString::fromLatin1(name));
    e.set(QStringLiteral("connection"), Value(connection));
    return e;
}

// Runs the real dialog and SQL client against the responder, with questions answered by the
// recording prompter. client_ is declared after r_ and so is destroyed before it. Each test holds
// its dialog in a local, which is gone before these members are.
class SqlCellAccessDialogTest : public ::testing::Test {
protected:
    // The list is passed by value, but the copy shares its contents with the caller's. That is how
    // the tests see the dialog's edits, additions and deletions in their own `entries`.
    std::unique_ptr<SqlCellAccessDialog> open(List entries, Dict conns)
    {
        // The tag source is a function that reads tags_ at the moment it is called, not a copy
        // taken when the dialog opens.
        return std::make_unique<SqlCellAccessDialog>(entries, conns, client_probe(client_), prompter_,
                                                     [this] { return tags_; });
    }
    Dict conns() const { return Dict{{"MES", Value(responder_conn(r_))}}; }
    List tags_;
    TdsResponder r_;
    widgets::RecordingPrompter prompter_;
    sql::SqlClient client_;
};

TEST_F(SqlCellAccessDialogTest, OpeningCompletesEntriesWithoutCountingAsAnEdit)
{
    // Lacks most keys of a full entry and names a connection that conns() does not have.
    List entries{Value(Dict{{"cell_id", Value(1)}, {"name", Value("Orders")}, {"connection", Value("Gone")}})};
    auto d = open(entries, conns());
    EXPECT_FALSE(d->changed);
    EXPECT_TRUE(entries[0].as_dict().contains(u"mappings"));
    EXPECT_TRUE(entries[0].as_dict().contains(u"error_tag"));
    // A vanished connection is shown last and kept.
    EXPECT_EQ(d->_conn->count(), 2);
    // The two items are MES and the missing "Gone", which stays selected instead of being replaced
    // by MES.
    EXPECT_EQ(d->_conn->currentText(), QStringLiteral("Gone"));
    // "Gone" has no settings to connect with, so the click ends in a message at once and there is
    // no job to wait for.
    d->_btn_tables->click();
    EXPECT_EQ(d->_db_status->text(), QStringLiteral("Pick a connection first (Project \u2192 SQL Connections\u2026)."));
    EXPECT_FALSE(d->changed);
    EXPECT_EQ(d->minimumSize(), QSize(900, 560));
    // Pairs of available screen area and expected size. The numbers fit 92 % of each side, rounded
    // down and capped at 1040 x 900: 728 gives 669 and 1024 gives 942, while 1920 x 1040 reaches
    // both caps.
    for (const auto& [avail, size] : std::vector<std::pair<QSize, QSize>>{{{1920, 1040}, {1040, 900}},
                                                                          {{1366, 728}, {1040, 669}},
                                                                          {{1024, 728}, {942, 669}},
                                                                          {{800, 600}, {736, 552}}})
        EXPECT_EQ(SqlCellAccessDialog::initial_size(avail), size) << avail.width();
    // On the offscreen screen's 800 x 600 the computed size falls below the minimum.
    if (d->screen() && d->screen()->availableGeometry().size() == QSize(800, 600)) {
        EXPECT_EQ(d->size(), QSize(900, 560));
    }
}

TEST_F(SqlCellAccessDialogTest, EditsWriteTrimmedValuesAndTheListAndFormAgree)
{
    // The ids are out of order on purpose: the highest, 5, is neither last nor equal to the count,
    // so a next id of 6 can only come from the maximum. The second entry has no connection.
    List entries{Value(entry(1, "A")), Value(entry(5, "B", "")), Value(entry(3, "C"))};
    auto d = open(entries, conns());
    EXPECT_FALSE(d->changed);
    d->_table->setEditText(QStringLiteral("  dbo.Orders "));
    d->_tag_edits.at(QStringLiteral("row_id_tag"))->setText(QStringLiteral(" Line1.Id "));
    // A handle on the dictionary the dialog edits, so the later checks on `a` see each new write
    // without fetching the entry again.
    Dict a = entries[0].as_dict();
    EXPECT_EQ(a.get(u"table"), Value("dbo.Orders"));
    EXPECT_EQ(a.get(u"row_id_tag"), Value("Line1.Id"));
    EXPECT_TRUE(d->changed);

    d->_enabled->setChecked(false);
    EXPECT_EQ(a.get(u"enabled"), Value(false));
    // Form to list; the next lines go the other way, from the list's tick to the form and the
    // entry.
    EXPECT_EQ(d->_list->item(0)->checkState(), Qt::Unchecked);
    d->_list->item(0)->setCheckState(Qt::Checked);
    EXPECT_TRUE(d->_enabled->isChecked());
    EXPECT_EQ(a.get(u"enabled"), Value(true));
    // Unlike the table and tag fields, the name keeps its outer spaces, both in the list and in
    // the entry.
    d->_name->setText(QStringLiteral(" Renamed "));
    EXPECT_EQ(d->_list->item(0)->text(), QStringLiteral(" Renamed "));
    EXPECT_EQ(a.get(u"name"), Value(" Renamed "));

    // Selecting an entry without a connection adopts the first one.
    d->changed = false;
    d->_list->setCurrentRow(1);
    EXPECT_EQ(entries[1].as_dict().get(u"connection"), Value("MES"));
    EXPECT_TRUE(d->changed);
    d->changed = false;
    // Both entries visited here have a connection, so nothing is adopted and filling the form must
    // not count as an edit.
    d->_list->setCurrentRow(2);
    d->_list->setCurrentRow(0);
    EXPECT_FALSE(d->changed);

    // The Access switch stores the mode and shows the rows it uses.
    d->_mode->setCurrentIndex(1);
    EXPECT_EQ(a.get(u"mode"), Value("row"));
    EXPECT_TRUE(d->changed);
    EXPECT_EQ(d->_btn_test->text(), QStringLiteral("Test Read Row"));
    // The dialog is never shown, so isVisible() would be false for everything. isVisibleTo tells
    // whether the widget would appear along with the dialog.
    EXPECT_FALSE(d->_column->isVisibleTo(d.get()));
    EXPECT_FALSE(d->_tag_row_widgets.at(QStringLiteral("value_tag"))->isVisibleTo(d.get()));
    // Without a mapping for Read the row read cannot be built.
    d->_test_id->setText(QStringLiteral("1"));
    // The row id is filled in so that the check gets as far as the mappings. The refusal comes
    // before any query, so the text is there right after the click.
    d->_btn_test->click();
    EXPECT_EQ(d->_test_status->text(),
              QStringLiteral("Table and Key Column must be set (no columns are mapped for Read)."));
    d->_mode->setCurrentIndex(0);
    EXPECT_EQ(a.get(u"mode"), Value("cell"));
    EXPECT_TRUE(d->_column->isVisibleTo(d.get()));
    EXPECT_FALSE(d->_box_map->isVisibleTo(d.get()));

    // The new id is the maximum of 1, 5 and 3 plus one, and it also goes into the name. The name
    // comes up selected, so typing replaces it.
    d->_add();
    EXPECT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[3].as_dict().get(u"cell_id"), Value(6));
    EXPECT_EQ(entries[3].as_dict().get(u"name"), Value("SQL Cell 6"));
    EXPECT_EQ(entries[3].as_dict().get(u"connection"), Value("MES"));
    EXPECT_EQ(d->_list->currentRow(), 3);
    EXPECT_EQ(d->_name->selectedText(), QStringLiteral("SQL Cell 6"));
    // Deleting the highest id gives it again.
    prompter_.answer(QMessageBox::Yes);
    // The answer has to be queued before this call, because the question is asked inside it.
    d->_delete();
    EXPECT_EQ(prompter_.calls().back().text, QStringLiteral("Delete \"SQL Cell 6\"?"));
    // The last row was deleted, so the selection moves up to the new last one.
    EXPECT_EQ(d->_list->currentRow(), 2);
    EXPECT_EQ(d->_next_id(), 6);
    d->_list->setCurrentRow(1);
    prompter_.answer(QMessageBox::Yes);
    d->_delete();
    // Deleting from the middle keeps the row number: C has moved up from row 2 into the gap and is
    // now selected.
    EXPECT_EQ(d->_list->currentRow(), 1);
    EXPECT_EQ(str(entries[1], u"name"), QStringLiteral("C"));
}

TEST_F(SqlCellAccessDialogTest, DuplicateClearsTheTriggerAndAckTagsAndCopiesTheMappingsDeeply)
{
    // Gives every tag field listed a value of its own, such as "T.error_tag", so a field that was
    // cleared can be told from one that was copied.
    Dict src = entry(2, "Orders");
    for (const char* k : {"read_trigger_tag", "write_trigger_tag", "read_ack_tag", "write_ack_tag", "error_tag",
                          "row_id_tag"})
        src.set(QString::fromLatin1(k), Value(QStringLiteral("T.") + QString::fromLatin1(k)));
    src.set(QStringLiteral("mappings"), Value(List{Value(sca::new_mapping("Qty", "R.Qty"))}));
    List entries{Value(src)};
    auto d = open(entries, conns());
    d->_duplicate();
    ASSERT_EQ(entries.size(), 2);
    Dict copy = entries[1].as_dict();
    // One above the only existing id, 2.
    EXPECT_EQ(copy.get(u"cell_id"), Value(3));
    EXPECT_EQ(copy.get(u"name"), Value("Orders (copy)"));
    // These four come back as empty text, while the error and row id tags keep their values.
    for (const char* k : {"read_trigger_tag", "write_trigger_tag", "read_ack_tag", "write_ack_tag"})
        EXPECT_EQ(copy.get(QString::fromLatin1(k)), Value(QString())) << k;
    EXPECT_EQ(copy.get(u"error_tag"), Value("T.error_tag"));
    EXPECT_EQ(copy.get(u"row_id_tag"), Value("T.row_id_tag"));
    EXPECT_EQ(d->_list->currentRow(), 1);
    // Changes the copy's mapping in place. Dictionaries are shared handles, so a shallow copy
    // would show "X" in the source as well.
    copy.get(u"mappings").as_list()[0].as_dict().set(QStringLiteral("tag"), Value("X"));
    EXPECT_EQ(str(src.get(u"mappings").as_list()[0], u"tag"), QStringLiteral("R.Qty"));
}

TEST_F(SqlCellAccessDialogTest, LoadTablesListsBracketQuotedNamesAndLoadColumnsKeepsTheTexts)
{
    TdsResponder::Reply tables;
    tables.columns = {{"s", T::NVarChar}, {"t", T::NVarChar}};
    // The dot in "Line.2" is part of the table's name. Without brackets dbo.Line.2 would read as
    // three name parts.
    tables.rows = {{QStringLiteral("dbo"), QStringLiteral("Line.2")}, {QStringLiteral("dbo"), QStringLiteral("Orders")}};
    r_.on(QString::fromLatin1(kTables), tables);
    TdsResponder::Reply cols;
    cols.columns = {{"c", T::NVarChar}, {"t", T::NVarChar}};
    cols.rows = {{QStringLiteral("OrderID"), QStringLiteral("int")}, {QStringLiteral("Qty"), QStringLiteral("decimal")}};
    r_.on(QString::fromLatin1(kColumns), cols);
    List entries{Value(entry(1, "Orders"))};
    auto d = open(entries, conns());
    // The click only starts the job. Until its callback has run the button stays disabled, so a
    // second load cannot be started with it.
    d->_btn_tables->click();
    EXPECT_EQ(d->_db_status->text(), QStringLiteral("Loading tables\u2026"));
    EXPECT_FALSE(d->_btn_tables->isEnabled());
    ASSERT_TRUE(settle(d->_watcher));
    EXPECT_TRUE(d->_btn_tables->isEnabled());
    EXPECT_EQ(d->_db_status->text(), QStringLiteral("2 tables -- pick one from the Table list."));
    EXPECT_EQ(d->_db_status->styleSheet(), QString::fromLatin1(sql_ui::OK_SS));
    ASSERT_EQ(d->_table->count(), 2);
    EXPECT_EQ(d->_table->itemText(0), QStringLiteral("dbo.[Line.2]"));
    EXPECT_FALSE(d->changed);  // the fill wrote nothing
    d->_table->hidePopup();
    // Picking an item is a real edit and reaches the entry, unlike the fill that put the items
    // there.
    d->_table->setCurrentIndex(1);
    EXPECT_EQ(entries[0].as_dict().get(u"table"), Value("dbo.Orders"));

    // Typed before the load, to show that refilling the list leaves the text alone.
    d->_key->setEditText(QStringLiteral("OrderID"));
    d->_btn_cols->click();
    ASSERT_TRUE(settle(d->_watcher));
    EXPECT_EQ(d->_db_status->text(), QStringLiteral("Columns: OrderID (int), Qty (decimal)"));
    EXPECT_EQ(d->_key->count(), 2);
    EXPECT_EQ(d->_key->currentText(), QStringLiteral("OrderID"));
    // Qt selects the first item when an empty combo box is filled, so the dialog has to put the
    // empty text back or "OrderID" would appear here.
    EXPECT_EQ(d->_column->currentText(), QString());
    EXPECT_EQ(d->_loaded_columns, (QStringList{"OrderID", "Qty"}));
    const auto st = r_.statements();
    ASSERT_FALSE(st.empty());
    // "dbo.Orders" was sent as two parameters, the table first, in the order the column query
    // numbers them.
    EXPECT_EQ(st.back().params.size(), 2u);
    EXPECT_EQ(st.back().params[0].value.toString(), QStringLiteral("Orders"));
}

TEST_F(SqlCellAccessDialogTest, TestReadShowsLiteralFormsOfACellAndARow)
{
    Dict e = entry(1, "Orders");
    e.set(QStringLiteral("table"), Value("dbo.Orders"));
    e.set(QStringLiteral("key_column"), Value("OrderID"));
    e.set(QStringLiteral("column"), Value("Qty"));
    List entries{Value(e)};
    // Built by the same function the program uses, so the test does not repeat the SQL. The reply
    // is then registered under the form in which the server receives it.
    const sca::Statement cell = sca::build_read(e, Value("7"), Value("Qty"));
    TdsResponder::Reply qty;
    // A decimal with two places: the server sends 12.50 and the status shows 12.5, without the
    // trailing zero.
    qty.columns = {{"Qty", T::Decimal, 10, 2}};
    qty.rows = {{QStringLiteral("12.50")}};
    r_.on(arrived(cell.text), qty);
    auto d = open(entries, conns());
    d->_btn_test->click();
    EXPECT_EQ(d->_test_status->text(), QStringLiteral("Enter a Row ID value."));
    d->_test_id->setText(QStringLiteral(" 7 "));
    d->_btn_test->click();
    EXPECT_EQ(d->_test_status->text(), QStringLiteral("Reading\u2026"));
    ASSERT_TRUE(settle(d->_watcher));
    EXPECT_EQ(d->_test_status->text(), QStringLiteral("Qty = 12.5"));
    EXPECT_EQ(d->_test_status->styleSheet(), QString::fromLatin1(sql_ui::OK_SS));

    // Whole row: NULL, a text with a quote, a date-time, in mapping order.
    e.set(QStringLiteral("mode"), Value("row"));
    // The mapping order, Note, Due, Lot, sets the order of the columns in the query and of the
    // values in the status text.
    e.set(QStringLiteral("mappings"), Value(List{Value(sca::new_mapping("Note", "T.Note")),
                                                 Value(sca::new_mapping("Due", "T.Due")),
                                                 Value(sca::new_mapping("Lot", "T.Lot"))}));
    // The entry was changed behind the dialog's back. Row 0 is already current, so selecting it
    // again would signal nothing; going through -1 makes the form reload.
    d->_list->setCurrentRow(-1);
    d->_list->setCurrentRow(0);
    EXPECT_EQ(d->_btn_test->text(), QStringLiteral("Test Read Row"));
    EXPECT_TRUE(d->_box_map->isVisibleTo(d.get()));
    // Must come after the mode and mappings are set, because the statement is built from them.
    const sca::Statement row = sca::build_row_read(e, Value("7"));
    TdsResponder::Reply three;
    three.columns = {{"Note", T::NVarChar}, {"Due", T::DateTime2}, {"Lot", T::NVarChar}};
    // The invalid QVariant is sent as NULL. The text is shown in double quotes with its apostrophe
    // untouched, the date-time in single quotes.
    three.rows = {{QStringLiteral("it's"), QDateTime(QDate(2024, 5, 1), QTime(12, 30)), QVariant()}};
    r_.on(arrived(row.text), three);
    d->_test_id->setText(QStringLiteral("7"));
    d->_btn_test->click();
    ASSERT_TRUE(settle(d->_watcher));
    EXPECT_EQ(d->_test_status->text(),
              QStringLiteral("Note = \"it's\"  \u00b7  Due = '2024-05-01 12:30:00'  \u00b7  Lot = NULL"));

    // An answer that arrives after its entry was deleted is dropped.
    d->_btn_test->click();
    prompter_.answer(QMessageBox::Yes);
    // Runs while the read is still open: callbacks need the event loop, which does not turn again
    // until settle.
    d->_delete();
    ASSERT_TRUE(settle(d->_watcher));
    EXPECT_EQ(d->_test_status->text(), QString());
    // Puts the same entry back and selects it. The button must be usable again even though the
    // answer that would have reported on it was dropped.
    entries.append(Value(e));
    d->_refresh_list(0);
    EXPECT_TRUE(d->_btn_test->isEnabled());

    // No such row.
    TdsResponder::Reply none;
    none.columns = three.columns;
    // Registering the same statement again replaces the earlier reply: same columns, but no rows.
    r_.on(arrived(row.text), none);
    d->_btn_test->click();
    ASSERT_TRUE(settle(d->_watcher));
    EXPECT_EQ(d->_test_status->text(), QStringLiteral("No row with OrderID = \"7\""));
    EXPECT_EQ(d->_test_status->styleSheet(), QString::fromLatin1(sql_ui::ERR_SS));
}

TEST_F(SqlCellAccessDialogTest, MapAllColumnsLoadsFirstAndMatchTagsProposesThePrefix)
{
    TdsResponder::Reply cols;
    cols.columns = {{"c", T::NVarChar}, {"t", T::NVarChar}};
    // Qty is mapped already, so only OrderID and Lot are to be added.
    cols.rows = {{QStringLiteral("OrderID"), QStringLiteral("int")},
                 {QStringLiteral("Qty"), QStringLiteral("decimal")},
                 {QStringLiteral("Lot"), QStringLiteral("nvarchar")}};
    r_.on(QString::fromLatin1(kColumns), cols);
    Dict e = entry(1, "Orders");
    e.set(QStringLiteral("table"), Value("dbo.Orders"));
    // Spelled differently from the server's "OrderID", so the key column is recognised only if
    // case is ignored.
    e.set(QStringLiteral("key_column"), Value("orderid"));
    e.set(QStringLiteral("mode"), Value("row"));
    e.set(QStringLiteral("mappings"), Value(List{Value(sca::new_mapping("Qty", "Recipe1.Qty"))}));
    List entries{Value(e)};
    tags_ = List{Value(Dict{{"name", Value("recipe1.orderid")}}), Value(Dict{{"name", Value("Other")}})};
    auto d = open(entries, conns());
    // No columns are loaded yet, so this call only starts the load and leaves a flag up. The
    // load's callback then adds the mappings and takes the flag down.
    d->_map_all_columns();
    EXPECT_TRUE(d->_map_after_load);
    ASSERT_TRUE(settle(d->_watcher));
    EXPECT_FALSE(d->_map_after_load);
    // Shares the entry's list, so the tag matched and the tick cleared further down show up in
    // `maps` too. The existing Qty mapping stays at 0 and new ones follow in column order.
    const List maps = e.get(u"mappings").as_list();
    ASSERT_EQ(maps.size(), 3);
    EXPECT_EQ(str(maps[1], u"column"), QStringLiteral("OrderID"));
    EXPECT_EQ(maps[1].as_dict().get(u"write"), Value(false));  // the key column is never written
    // Lot is an ordinary column and is written by default, unlike the key above.
    EXPECT_EQ(maps[2].as_dict().get(u"write"), Value(true));
    EXPECT_EQ(d->_map_table->rowCount(), 3);
    EXPECT_EQ(d->_db_status->text(),
              QStringLiteral("Added 2 column(s) to the mapping. Now fill in the tags (Match Tags\u2026 does it by "
                             "name)."));
    EXPECT_TRUE(d->changed);

    prompter_.answer(QStringLiteral("Recipe1."));
    d->_match_tags();
    EXPECT_EQ(prompter_.calls().back().title, QStringLiteral("Match Tags"));
    EXPECT_EQ(prompter_.calls().back().text,
              QStringLiteral("Tag name = prefix + column name (case-insensitive).\nE.g. prefix  Recipe1.  matches "
                             "column Qty to tag Recipe1.Qty.\nLeave empty to match tags named exactly like the "
                             "columns.\n\nPrefix:"));
    // The first mapping pairs Qty with Recipe1.Qty; taking the column name off the end leaves
    // "Recipe1.".
    EXPECT_EQ(sql_ui::proposed_prefix(maps), QStringLiteral("Recipe1."));
    // "Recipe1." + "OrderID" finds this tag regardless of case, and the tag's own spelling is
    // stored, not the text that was put together.
    EXPECT_EQ(str(maps[1], u"tag"), QStringLiteral("recipe1.orderid"));
    // OrderID is the one match. Qty had its tag before and is not counted, and Lot finds no
    // Recipe1.Lot, so one column is left over.
    EXPECT_EQ(d->_db_status->text(), QStringLiteral("Matched 1 tag(s). 1 column(s) still have no tag."));
    EXPECT_EQ(d->_db_status->styleSheet(), QString::fromLatin1(sql_ui::OK_SS));
    EXPECT_EQ(d->_map_table->item(1, 1)->text(), QStringLiteral("recipe1.orderid"));

    // A tick in the table is stored.
    d->_map_table->item(2, 3)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(maps[2].as_dict().get(u"write"), Value(false));
}

TEST_F(SqlCellAccessDialogTest, ThePickersOfferTheTagSourceAndWriteTheChosenName)
{
    QTemporaryDir settings;
    // Applies only to QSettings objects created afterwards, so it comes before any dialog. Where
    // native settings are files, it keeps the test away from the user's own.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    Dict e = entry(1, "Orders");
    e.set(QStringLiteral("row_id_tag"), Value("Line1.Id"));
    e.set(QStringLiteral("mode"), Value("row"));
    e.set(QStringLiteral("mappings"), Value(List{Value(sca::new_mapping("Qty", ""))}));
    List entries{Value(e)};
    tags_ = List{Value(Dict{{"name", Value("Line1.Id")}}), Value(Dict{{"name", Value("Line1.Qty")}})};
    auto d = open(entries, conns());
    // Used for both the form field and the mapping table. The row count shows that the browser got
    // the tags from the tag source; row 1 is Line1.Qty.
    const auto pick_second = on_dialog<widgets::TagBrowserDialog>([](widgets::TagBrowserDialog& b) {
        EXPECT_EQ(b.view()->model()->rowCount(), 2);
        b.view()->setCurrentIndex(b.view()->model()->index(1, 0));
        b.confirm_button()->click();
    });
    // The field's own tag is preselected; picking it again changes nothing.
    prompter_.answer(on_dialog<widgets::TagBrowserDialog>([](widgets::TagBrowserDialog& b) {
        // Row 0 is Line1.Id, the tag the field already holds. Confirming without a move writes the
        // same text, which must not count as an edit.
        EXPECT_EQ(b.view()->currentIndex().row(), 0);
        b.confirm_button()->click();
    }));
    QLineEdit* row_id = d->_tag_edits.at(QStringLiteral("row_id_tag"));
    d->_browse_tag(row_id);
    EXPECT_FALSE(d->changed);
    prompter_.answer(pick_second);
    d->_browse_tag(row_id);
    EXPECT_EQ(e.get(u"row_id_tag"), Value("Line1.Qty"));
    EXPECT_TRUE(d->changed);
    // A cancelled browser must leave the mapping's empty tag as it was.
    prompter_.answer(widgets::RecordingPrompter::Cancel{});
    // Emits the table's signal directly in place of a mouse double-click; column 1 is the tag
    // cell.
    d->_map_table->cellDoubleClicked(0, 1);
    EXPECT_EQ(str(e.get(u"mappings").as_list()[0], u"tag"), QString());
    prompter_.answer(pick_second);
    d->_map_table->cellDoubleClicked(0, 1);
    EXPECT_EQ(str(e.get(u"mappings").as_list()[0], u"tag"), QStringLiteral("Line1.Qty"));
    // Each queued answer has met a question of the kind it was meant for.
    EXPECT_TRUE(prompter_.mismatches().isEmpty());
}

// The last name is three code points but four UTF-16 units in a QString. Cutting only three units
// off the end of the tag would leave half a character after "R.".
TEST(SqlMatchTagsPrefixTest, TheFirstCompleteMappingProposesThePrefixCountedInCodePoints)
{
    // Builds mappings from pairs of column and tag, read as UTF-8 because one name is given as raw
    // bytes.
    const auto maps = [](std::initializer_list<std::pair<const char*, const char*>> pairs) {
        List out;
        for (const auto& p : pairs)
            out.append(Value(sca::new_mapping(QString::fromUtf8(p.first), QString::fromUtf8(p.second))));
        return out;
    };
    // Qty has no tag and is skipped. "Line1.LOT" ends in "Lot" if case is ignored, which leaves
    // "Line1."; the third pair is not used.
    EXPECT_EQ(sql_ui::proposed_prefix(maps({{"Qty", ""}, {"Lot", "Line1.LOT"}, {"Qty", "X.Qty"}})),
              QStringLiteral("Line1."));
    // Lot is the first mapping with a tag and so decides alone. "Line1.Batch" does not end in
    // "Lot", so nothing is proposed, although the next pair would give "X.".
    EXPECT_EQ(sql_ui::proposed_prefix(maps({{"Lot", "Line1.Batch"}, {"Qty", "X.Qty"}})), QString());
    // A column name outside the Basic Multilingual Plane is one character.
    EXPECT_EQ(sql_ui::proposed_prefix(maps({{"\xF0\x9D\x90\x90ty", "R.\xF0\x9D\x90\x90ty"}})), QStringLiteral("R."));
    EXPECT_EQ(sql_ui::proposed_prefix(List()), QString());
}

}  // namespace
}  // namespace hmi::test
