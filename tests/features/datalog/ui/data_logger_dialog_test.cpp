// The data log configuration on a live entry: a sparse entry is completed
// without counting as an edit; every control writes as it changes; the Tags
// to Log table keeps each row's editors bound to its own tag through adds,
// replaces, duplicates, deletes, the deferred Unique rebuild and a real drop.
#include "features/datalog/ui/data_logger_dialog.h"

#include "core/record.h"
#include "dialogs/prompter.h"
#include "dialogs/tag_browser_dialog.h"
#include "features/datalog/core/data_logger.h"
#include "features/datalog/core/datalog_service.h"
#include "features/datalog/core/log_entry_edits.h"
#include "project/project_document.h"
#include "runtime/project_session.h"
#include "support/dialog_answer.h"

#include <QCheckBox>
#include <QDropEvent>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace hmi;

List browsable(std::initializer_list<const char*> names)
{
    List out;
    for (const char* n : names)
        out.append(Dict{{"name", Value(n)}, {"data_type", Value("REAL")}});
    return out;
}

// Picks these names in the picker (one or several) and confirms.
widgets::RecordingPrompter::DialogAction picks(QStringList names)
{
    return test::on_dialog<widgets::TagBrowserDialog>([names](widgets::TagBrowserDialog& d) {
        QAbstractItemModel* model = d.view()->model();
        for (int r = 0; r < model->rowCount(); ++r) {
            if (names.contains(model->index(r, 0).data().toString().section(u' ', 0, 0)))
                d.view()->selectionModel()->select(model->index(r, 0), QItemSelectionModel::Select);
        }
        d.confirm_button()->click();
    });
}

widgets::RecordingPrompter::DialogAction cancels()
{
    return [](QDialog* d) {
        d->reject();
        return int(QDialog::Rejected);
    };
}

void select_rows(QTableWidget* t, std::initializer_list<int> rows)
{
    t->clearSelection();
    for (const int r : rows)
        t->selectionModel()->select(t->model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

QLineEdit* description_at(const DataLoggerConfigDialog& d, int row)
{
    return qobject_cast<QLineEdit*>(d.table()->cellWidget(row, 1));
}
QSpinBox* decimals_at(const DataLoggerConfigDialog& d, int row)
{
    return qobject_cast<QSpinBox*>(d.table()->cellWidget(row, 2));
}
QCheckBox* unique_at(const DataLoggerConfigDialog& d, int row)
{
    QWidget* holder = d.table()->cellWidget(row, 3);
    return holder ? holder->findChild<QCheckBox*>() : nullptr;
}

// What each row shows: name | description | decimals | unique mark.
QStringList rows_shown(const DataLoggerConfigDialog& d)
{
    QStringList out;
    for (int r = 0; r < d.table()->rowCount(); ++r)
        out << QStringLiteral("%1|%2|%3|%4")
                   .arg(d.table()->item(r, 0)->text(), description_at(d, r)->text(), decimals_at(d, r)->text(),
                        unique_at(d, r)->isChecked() ? QStringLiteral("U") : QString());
    return out;
}

Dict entry_with(QStringList tags)
{
    List list;
    for (const QString& t : tags)
        list.append(t);
    return Dict{{"data_log_id", Value(1)}, {"name", Value("Batch")}, {"tags", Value(list)}};
}

TEST(DataLoggerConfig, CompletesASparseEntryAndWritesEveryControlAsItChanges)
{
    Dict entry{{"data_log_id", Value(4)}, {"name", Value("Oven")}, {"log_trigger_tag", Value(7)}};
    widgets::RecordingPrompter prompts;
    DataLoggerConfigDialog dialog(entry, prompts, [] { return browsable({"Speed", "Temp", "Batch"}); });
    EXPECT_EQ(entry.keys(),
              (QStringList{"data_log_id", "name", "log_trigger_tag", "enabled", "tags", "retrieve_trigger_tag",
                           "get_data_trigger_tag", "db_path", "unique_tag", "tag_descriptions", "tag_decimals",
                           "write_ack_tag", "read_ack_tag", "db_file_tag", "cell_id_tag", "cell_column_tag",
                           "cell_value_tag", "cell_read_trigger_tag", "cell_write_trigger_tag"}));
    // A key of another kind shows empty and is not written back.
    EXPECT_EQ(entry.get(u"log_trigger_tag"), Value(7));
    EXPECT_EQ(dialog.field("log_trigger_tag")->text(), "");
    EXPECT_FALSE(dialog.changed());
    EXPECT_EQ(dialog.windowTitle(), "Data Logging");
    EXPECT_EQ(dialog.minimumSize(), QSize(640, 460));
    EXPECT_EQ(dialog.field("write_ack_tag")->toolTip(),
              "Set TRUE when a Log Trigger's (or Write Cell Trigger's) database\nwrite succeeds. Reset FALSE when "
              "that trigger goes back to FALSE.");

    dialog.field("cell_value_tag")->setText("  Value ");
    EXPECT_EQ(entry.get(u"cell_value_tag"), Value("Value"));
    EXPECT_EQ(dialog.field("cell_value_tag")->text(), "  Value ");
    EXPECT_TRUE(dialog.changed());
    dialog.enabled_box()->setChecked(true);
    dialog.enabled_box()->setChecked(false);
    EXPECT_EQ(entry.get(u"enabled"), Value(false));

    // The picker opens on the field's text as shown; its pick is stored.
    dialog.field("retrieve_trigger_tag")->setText(" Temp");
    prompts.answer(test::on_dialog<widgets::TagBrowserDialog>([](widgets::TagBrowserDialog& d) {
        EXPECT_TRUE(d.view()->selectionModel()->selectedIndexes().isEmpty());  // " Temp" names no tag
        d.view()->setCurrentIndex(d.view()->model()->index(2, 0));
        d.confirm_button()->click();
    }));
    dialog.browse_button("retrieve_trigger_tag")->click();
    EXPECT_EQ(entry.get(u"retrieve_trigger_tag"), Value("Batch"));
    prompts.answer(cancels());
    dialog.browse_button("retrieve_trigger_tag")->click();
    EXPECT_EQ(entry.get(u"retrieve_trigger_tag"), Value("Batch"));

    // The database file dialog proposes datalog.db on an empty field.
    prompts.answer(QString());
    dialog.browse_db_path();
    EXPECT_EQ(prompts.calls().back().text, "datalog.db");
    EXPECT_EQ(prompts.calls().back().title, "Choose Database File");
    EXPECT_EQ(prompts.calls().back().filter, "SQLite Database (*.db)");
    prompts.answer(QStringLiteral("/data/oven.db"));
    dialog.browse_db_path();
    EXPECT_EQ(entry.get(u"db_path"), Value("/data/oven.db"));
    EXPECT_EQ(dialog.db_edit()->text(), "/data/oven.db");
    EXPECT_TRUE(prompts.mismatches().isEmpty()) << prompts.mismatches().join('\n').toStdString();
}

TEST(DataLoggerConfig, SizesFollowTheScreenAndTheUpperSections)
{
    EXPECT_EQ(DataLoggerConfigDialog::initial_size(QRect(0, 0, 1920, 1040)), QSize(1220, 900));
    EXPECT_EQ(DataLoggerConfigDialog::initial_size(QRect(0, 0, 1280, 720)), QSize(1177, 662));
    EXPECT_EQ(DataLoggerConfigDialog::initial_size(QRect(0, 0, 1366, 728)), QSize(1220, 669));
    EXPECT_EQ(DataLoggerConfigDialog::initial_size(QRect()), QSize(1220, 900));
    EXPECT_EQ(DataLoggerConfigDialog::main_split_sizes(900, 500, 430), (QList<int>{500, 400}));
    EXPECT_EQ(DataLoggerConfigDialog::main_split_sizes(900, 700, 430), (QList<int>{700, 260}));
    EXPECT_EQ(DataLoggerConfigDialog::main_split_sizes(900, 300, 430), (QList<int>{430, 470}));
}

TEST(DataLoggerConfig, TagsToLogEditsKeepEachRowsEditorsOnItsOwnTag)
{
    Dict entry = entry_with({"A", "B"});
    widgets::RecordingPrompter prompts;
    DataLoggerConfigDialog dialog(entry, prompts, [] { return browsable({"A", "B", "C", "D", "E"}); });
    EXPECT_EQ(rows_shown(dialog), (QStringList{"A||Full|", "B||Full|"}));
    EXPECT_FALSE(dialog.changed());

    // Add: the listed name is skipped after the others are in.
    prompts.answer(picks({"B", "C", "D"}));
    dialog.add_tag();
    EXPECT_EQ(log_entry::tag_names(entry), (QStringList{"A", "B", "C", "D"}));
    EXPECT_EQ(prompts.calls().back().title, "Already Added");
    EXPECT_EQ(prompts.calls().back().text, "Already in the log list (skipped):\nB");
    EXPECT_TRUE(dialog.changed());

    description_at(dialog, 1)->setText("  Batch no ");
    decimals_at(dialog, 1)->setValue(2);
    decimals_at(dialog, 2)->setValue(0);
    EXPECT_EQ(dict_of(Value(entry), u"tag_descriptions").get(u"B"), Value("Batch no"));
    EXPECT_EQ(dict_of(Value(entry), u"tag_decimals").get(u"C"), Value(0));
    decimals_at(dialog, 2)->setValue(-1);
    EXPECT_FALSE(dict_of(Value(entry), u"tag_decimals").contains(u"C"));

    // Unique: the rebuild waits for the event loop, then shows one mark.
    unique_at(dialog, 0)->setChecked(true);
    unique_at(dialog, 1)->setChecked(true);
    EXPECT_EQ(entry.get(u"unique_tag"), Value("B"));
    EXPECT_TRUE(unique_at(dialog, 0)->isChecked());  // not rebuilt inside the box's signal
    ASSERT_TRUE(QTest::qWaitFor([&] { return !unique_at(dialog, 0)->isChecked(); }, 5000));
    EXPECT_EQ(rows_shown(dialog), (QStringList{"A||Full|", "B|Batch no|2|U", "C||Full|", "D||Full|"}));

    // Replace B by double-click: its description, decimals and mark move.
    prompts.answer(test::on_dialog<widgets::TagBrowserDialog>([](widgets::TagBrowserDialog& d) {
        EXPECT_EQ(d.windowTitle(), QString::fromUtf16(u"Replace \"B\" With…"));
        EXPECT_EQ(d.view()->currentIndex().data().toString(), "B  [REAL]");
        d.view()->setCurrentIndex(d.view()->model()->index(4, 0));
        d.confirm_button()->click();
    }));
    dialog.on_tag_cell_double_clicked(1, 0);
    EXPECT_EQ(rows_shown(dialog), (QStringList{"A||Full|", "E|Batch no|2|U", "C||Full|", "D||Full|"}));
    EXPECT_FALSE(dict_of(Value(entry), u"tag_descriptions").contains(u"B"));
    const qsizetype calls = prompts.calls().size();
    dialog.on_tag_cell_double_clicked(1, 2);  // a live editor's cell: no browser
    EXPECT_EQ(prompts.calls().size(), calls);

    // Duplicate rows 3 and 1, in row order: E's copy takes its description
    // and decimals but not its mark; the same pick for D is refused.
    select_rows(dialog.table(), {3, 1});
    prompts.answer(test::on_dialog<widgets::TagBrowserDialog>([](widgets::TagBrowserDialog& d) {
        EXPECT_EQ(d.windowTitle(), QString::fromUtf16(u"Duplicate \"E\" As…"));
        d.view()->setCurrentIndex(d.view()->model()->index(1, 0));
        d.confirm_button()->click();
    }));
    prompts.answer(picks({"B"}));
    dialog.duplicate_button()->click();
    EXPECT_EQ(prompts.calls().back().text, "\"B\" is already in the log list.");
    EXPECT_EQ(rows_shown(dialog),
              (QStringList{"A||Full|", "E|Batch no|2|U", "C||Full|", "D||Full|", "B|Batch no|2|"}));

    // Delete the Unique row and the last one: their entries go with them.
    select_rows(dialog.table(), {1, 4});
    dialog.delete_tag();
    EXPECT_EQ(log_entry::tag_names(entry), (QStringList{"A", "C", "D"}));
    EXPECT_EQ(entry.get(u"unique_tag"), Value(""));
    EXPECT_TRUE(dict_of(Value(entry), u"tag_descriptions").empty());
    EXPECT_TRUE(dict_of(Value(entry), u"tag_decimals").empty());

    // Duplicate with nothing selected says so.
    dialog.table()->clearSelection();
    dialog.duplicate_tag();
    EXPECT_EQ(prompts.calls().back().title, "Duplicate Tag");
    EXPECT_EQ(prompts.calls().back().text, "Select one or more tags first.");
    EXPECT_TRUE(prompts.mismatches().isEmpty()) << prompts.mismatches().join('\n').toStdString();
}

TEST(DataLoggerConfig, TheRowMenuInsertsAboveBelowOrAtTheEnd)
{
    Dict entry = entry_with({});
    widgets::RecordingPrompter prompts;
    DataLoggerConfigDialog dialog(entry, prompts, [] { return browsable({"A", "B", "C", "D"}); });
    dialog.resize(900, 700);
    dialog.show();

    prompts.answer(QStringLiteral("Insert Row"));
    prompts.answer(picks({"A"}));
    dialog.show_row_context_menu(QPoint(5, 5));  // an empty table
    EXPECT_EQ(prompts.calls()[0].items,
              (QStringList{"Insert Row Above", "Insert Row Below", "Insert Row", "Duplicate", "Delete"}));
    prompts.answer(QStringLiteral("Insert Row Below"));
    prompts.answer(picks({"B"}));
    const QPoint on_row_0 = dialog.table()->visualItemRect(dialog.table()->item(0, 0)).center();
    dialog.show_row_context_menu(on_row_0);
    prompts.answer(QStringLiteral("Insert Row Above"));
    prompts.answer(picks({"C"}));
    dialog.show_row_context_menu(on_row_0);
    EXPECT_EQ(log_entry::tag_names(entry), (QStringList{"C", "A", "B"}));
    // An insert of a listed name is refused.
    prompts.answer(QStringLiteral("Insert Row Above"));
    prompts.answer(picks({"A"}));
    dialog.show_row_context_menu(on_row_0);
    EXPECT_EQ(prompts.calls().back().text, "\"A\" is already in the log list.");
    EXPECT_EQ(log_entry::tag_names(entry), (QStringList{"C", "A", "B"}));
    EXPECT_TRUE(prompts.mismatches().isEmpty()) << prompts.mismatches().join('\n').toStdString();
}

TEST(DataLoggerConfig, NoMoreTagsThanOneLogHolds)
{
    const qsizetype most = max_data_log_tags();
    QStringList tags;
    for (qsizetype i = 0; i < most - 1; ++i)
        tags << QStringLiteral("T%1").arg(i);
    Dict entry = entry_with(tags);
    widgets::RecordingPrompter prompts;
    DataLoggerConfigDialog dialog(entry, prompts, [] { return browsable({"X", "Y", "T0"}); });
    const QString refusal = QStringLiteral("Data Log \"Batch\" would log %1 tags, more than the %2 one data log "
                                           "can hold. Log the other tags in another data log.")
                                .arg(most + 1)
                                .arg(most);

    // Two new tags are one too many: nothing is added.
    prompts.answer(picks({"X", "Y"}));
    dialog.add_tag();
    EXPECT_EQ(prompts.calls().back().title, "Too Many Tags");
    EXPECT_EQ(prompts.calls().back().text, refusal);
    EXPECT_EQ(log_entry::tag_names(entry).size(), most - 1);
    EXPECT_FALSE(dialog.changed());

    // One new one (a listed name counts once) fills the log.
    prompts.answer(picks({"X", "T0"}));
    dialog.add_tag();
    EXPECT_EQ(log_entry::tag_names(entry).size(), most);

    // Full: an insert is refused before a tag is picked, a duplicate after.
    const qsizetype calls = prompts.calls().size();
    dialog.insert_tag_at(0);
    ASSERT_EQ(prompts.calls().size(), calls + 1);
    EXPECT_EQ(prompts.calls().back().title, "Too Many Tags");
    select_rows(dialog.table(), {0});
    prompts.answer(picks({"Y"}));
    dialog.duplicate_tag();
    EXPECT_EQ(prompts.calls().back().title, "Too Many Tags");
    EXPECT_EQ(log_entry::tag_names(entry).size(), most);
    EXPECT_TRUE(prompts.mismatches().isEmpty()) << prompts.mismatches().join('\n').toStdString();
}

// A drag of the selected rows as the view receives it: the enter, then the
// drop, with the data the table made for the drag.
bool drop_at(QTableWidget* table, QPoint pos, const QMimeData* data)
{
    QDragEnterEvent enter(pos, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(table->viewport(), &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(pos), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(table->viewport(), &drop);
    return drop.isAccepted();
}

bool drop_at(QTableWidget* table, QPoint pos)
{
    const std::unique_ptr<QMimeData> data(table->model()->mimeData(table->selectionModel()->selectedIndexes()));
    return drop_at(table, pos, data.get());
}

TEST(DataLoggerConfig, ADroppedRowMovesWithItsEditorsAndADropInPlaceChangesNothing)
{
    Dict entry = entry_with({"A", "B", "C", "D"});
    entry.set(QStringLiteral("tag_descriptions"), Dict{{"A", Value("first")}});
    entry.set(QStringLiteral("tag_decimals"), Dict{{"A", Value(3)}});
    entry.set(QStringLiteral("unique_tag"), QStringLiteral("A"));
    widgets::RecordingPrompter prompts;
    DataLoggerConfigDialog dialog(entry, prompts);
    dialog.resize(900, 700);
    dialog.show();
    QTableWidget* t = dialog.table();
    const auto lower_half = [t](int row) {
        const QRect r = t->visualItemRect(t->item(row, 0));
        return QPoint(r.center().x(), r.bottom() - 1);
    };

    // Row 0 dropped on its own lower half: the same order.
    select_rows(t, {0});
    EXPECT_TRUE(drop_at(t, lower_half(0)));
    EXPECT_EQ(log_entry::tag_names(entry), (QStringList{"A", "B", "C", "D"}));
    EXPECT_FALSE(dialog.changed());

    // Row 0 dropped below row 2.
    EXPECT_TRUE(drop_at(t, lower_half(2)));
    EXPECT_EQ(log_entry::tag_names(entry), (QStringList{"B", "C", "A", "D"}));
    EXPECT_TRUE(dialog.changed());
    EXPECT_EQ(rows_shown(dialog), (QStringList{"B||Full|", "C||Full|", "A|first|3|U", "D||Full|"}));

    // Rows 0 and 3 dropped above row 2 keep their own order.
    select_rows(t, {0, 3});
    const QRect r2 = t->visualItemRect(t->item(2, 0));
    EXPECT_TRUE(drop_at(t, QPoint(r2.center().x(), r2.top() + 1)));
    EXPECT_EQ(log_entry::tag_names(entry), (QStringList{"C", "B", "D", "A"}));
    EXPECT_EQ(rows_shown(dialog), (QStringList{"C||Full|", "B||Full|", "D||Full|", "A|first|3|U"}));

    // Rows another table made are not taken.
    QTableWidget other(2, 1);
    other.setItem(0, 0, new QTableWidgetItem("X"));
    const std::unique_ptr<QMimeData> foreign(other.model()->mimeData({other.model()->index(0, 0)}));
    EXPECT_FALSE(drop_at(t, lower_half(0), foreign.get()));
    EXPECT_EQ(log_entry::tag_names(entry), (QStringList{"C", "B", "D", "A"}));
}

}  // namespace

// The room a log has is its file's: the tags of the other enabled logs that
// write to it and the columns it holds count, each tag once.
TEST(DataLoggerConfig, RoomIsCountedForTheWholeFile)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const auto names = [](const char* stem, int first, int count) {
        QStringList out;
        for (int i = first; i < first + count; ++i)
            out << QStringLiteral("%1%2").arg(QString::fromLatin1(stem)).arg(i);
        return out;
    };
    const qsizetype most = max_data_log_tags();
    {
        DataLogger earlier;
        earlier.open_database(tmp.filePath(QStringLiteral("held.db")), names("Old", 0, 1000));
    }
    Dict other = entry_with(names("T", 0, 1500));
    other.set("name", Value("Other"));
    other.set("enabled", Value(true));
    other.set("db_path", Value("shared.db"));
    // 500 of Other's tags and 498 of its own: the file is full.
    Dict mine = entry_with(names("T", 1000, int(most) - 1000));
    mine.set("data_log_id", Value(2));
    mine.set("db_path", Value("shared.db"));
    ProjectDocument doc = blank_project(List());
    doc.set(u"data_logging_configs", List{Value(other), Value(mine)});
    ProjectSessionOptions options;
    options.file_path = tmp.filePath(QStringLiteral("Plant.hmi"));
    ProjectSession session(std::move(doc), std::move(options));
    DataLogService& service = session.attach(std::make_unique<DataLogService>(session, nullptr, nullptr));
    const Dict entry = session.document().list(u"data_logging_configs")[1].as_dict();

    widgets::RecordingPrompter prompts;
    DataLoggerConfigDialog dialog(
        entry, prompts, [] { return browsable({"X", "T5"}); }, nullptr,
        [&service](const Dict& edited) { return service.columns_beside(edited); });
    const auto refusal = [most](qsizetype count) {
        return QStringLiteral("Data Log \"Batch\" would log %1 tags, more than the %2 one data log can hold. Log "
                              "the other tags in another data log.")
            .arg(count)
            .arg(most);
    };
    // A new tag is one too many; one that Other logs already has its column.
    prompts.answer(picks({"X"}));
    dialog.add_tag();
    EXPECT_EQ(prompts.calls().back().title, "Too Many Tags");
    EXPECT_EQ(prompts.calls().back().text, refusal(most + 1));
    prompts.answer(picks({"T5"}));
    const qsizetype calls = prompts.calls().size();
    dialog.add_tag();
    EXPECT_EQ(prompts.calls().size(), calls + 1);  // the picker alone
    EXPECT_EQ(log_entry::tag_names(entry).size(), most - 1000 + 1);

    // A file that holds 1,000 columns already: said once its name is typed.
    dialog.db_edit()->setText(QStringLiteral("held.db"));
    emit dialog.db_edit()->editingFinished();
    EXPECT_EQ(prompts.calls().back().title, "Too Many Tags");
    EXPECT_EQ(prompts.calls().back().text, refusal(1000 + most - 1000 + 1));
    EXPECT_TRUE(prompts.mismatches().isEmpty()) << prompts.mismatches().join('\n').toStdString();
}

// The file a log writes to is the file it is: through a link to another
// log's file the room is that file's. A tag replaced by double-click, and
// the Enable box, are refused when the file's table would not take the log.
TEST(DataLoggerConfig, ReplaceAndEnableCountTheRoomOfTheFileItIs)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const auto names = [](int first, int count) {
        QStringList out;
        for (int i = first; i < first + count; ++i)
            out << QStringLiteral("T%1").arg(i);
        return out;
    };
    const int most = int(max_data_log_tags());
    ASSERT_TRUE(QFile::link(tmp.filePath(QStringLiteral("shared.db")), tmp.filePath(QStringLiteral("link.db"))));
    Dict other = entry_with(names(0, 1500));
    other.set("name", Value("Other"));
    other.set("enabled", Value(true));
    other.set("db_path", Value("shared.db"));
    // With Other's tags the file is full.
    Dict full = entry_with(names(1000, most - 1000));
    full.set("data_log_id", Value(2));
    full.set("db_path", Value("link.db"));
    // One tag more than the file takes.
    Dict over = entry_with(names(1000, most - 999));
    over.set("data_log_id", Value(3));
    over.set("db_path", Value("./link.db"));
    over.set("enabled", Value(false));
    ProjectDocument doc = blank_project(List());
    doc.set(u"data_logging_configs", List{Value(other), Value(full), Value(over)});
    ProjectSessionOptions options;
    options.file_path = tmp.filePath(QStringLiteral("Plant.hmi"));
    ProjectSession session(std::move(doc), std::move(options));
    DataLogService& service = session.attach(std::make_unique<DataLogService>(session, nullptr, nullptr));
    const auto entry = [&](int i) { return session.document().list(u"data_logging_configs")[i].as_dict(); };
    const auto beside = [&service](const Dict& edited) { return service.columns_beside(edited); };
    const QString refusal = QStringLiteral("Data Log \"Batch\" would log %1 tags, more than the %2 one data log "
                                           "can hold. Log the other tags in another data log.")
                                .arg(most + 1)
                                .arg(most);
    const auto replaces_with = [](const char* name) {
        return test::on_dialog<widgets::TagBrowserDialog>([name](widgets::TagBrowserDialog& d) {
            QAbstractItemModel* model = d.view()->model();
            for (int r = 0; r < model->rowCount(); ++r)
                if (model->index(r, 0).data().toString().section(u' ', 0, 0) == QLatin1String(name))
                    d.view()->setCurrentIndex(model->index(r, 0));
            d.confirm_button()->click();
        });
    };

    widgets::RecordingPrompter prompts;
    {
        DataLoggerConfigDialog dialog(entry(1), prompts, [] { return browsable({"X", "T5"}); }, nullptr, beside);
        // T1000 is Other's too: in its place a new tag is one too many.
        prompts.answer(replaces_with("X"));
        dialog.on_tag_cell_double_clicked(0, 0);
        EXPECT_EQ(prompts.calls().back().title, "Too Many Tags");
        EXPECT_EQ(prompts.calls().back().text, refusal);
        EXPECT_EQ(log_entry::tag_names(entry(1)).value(0), "T1000");
        EXPECT_FALSE(dialog.changed());
        // A tag the file has a column for takes the place.
        prompts.answer(replaces_with("T5"));
        dialog.on_tag_cell_double_clicked(1, 0);
        EXPECT_EQ(log_entry::tag_names(entry(1)).value(1), "T5");
    }
    {
        DataLoggerConfigDialog dialog(entry(2), prompts, [] { return browsable({"X"}); }, nullptr, beside);
        const std::size_t calls = prompts.calls().size();
        dialog.enabled_box()->setChecked(true);
        ASSERT_EQ(prompts.calls().size(), calls + 1);
        EXPECT_EQ(prompts.calls().back().title, "Too Many Tags");
        EXPECT_EQ(prompts.calls().back().text, refusal);
        EXPECT_FALSE(dialog.enabled_box()->isChecked());
        EXPECT_EQ(entry(2).get(u"enabled"), Value(false));
        EXPECT_FALSE(dialog.changed());
    }
    EXPECT_TRUE(prompts.mismatches().isEmpty()) << prompts.mismatches().join('\n').toStdString();
}
