// The Project menu's "Dialogs…" and "Master Templates…" on the window: the
// lists edit the project in place, and deleting an entry clears what named
// it, so that the id given again by the next Add re-targets nothing.
#include "core/json.h"
#include "core/record.h"
#include "features/dialog_list/ui/dialog_manager_dialog.h"
#include "features/dialog_list/ui/master_manager_dialog.h"
#include "project/project_document.h"
#include "window_fixture.h"

#include <QAction>
#include <QPushButton>
#include <QTableWidget>

namespace hmi::test {
namespace {

// Selects one whole row whatever keyboard modifiers earlier tests of the
// process left behind (selectRow honours them).
inline void select_row(QTableWidget* table, int row)
{
    table->selectionModel()->select(table->model()->index(row, 0),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

using Prompter = widgets::RecordingPrompter;

Value parse(const char* json)
{
    return json_parse(QByteArray(json));
}

QPushButton* button(QDialog* d, const QString& text)
{
    for (QPushButton* b : d->findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

class ListManagersTest : public WindowTest {};

TEST_F(ListManagersTest, DeletingADialogClearsTheButtonsThatOpenedIt)
{
    auto w = make_window();
    ProjectDocument& doc = w->_doc();
    doc.set(u"dialogs", parse(R"([{"dialog_id": 1, "name": "A"}, {"dialog_id": 2, "name": "B"}])"));
    // A button on another screen, in the document, and one on the canvas.
    doc.screens().append(parse(R"({"screen_id": 2, "name": "Other", "canvas": {"widgets": [
        {"type": "PushButton", "button_mode": "Open Dialog", "target_dialog_id": 2}]}})"));
    auto* live = static_cast<widgets::HMIWidget*>(widgets::create_widget(u"PushButton").release());
    Dict rec = live->to_dict();
    rec.set(QStringLiteral("target_dialog_id"), 2);
    live->from_dict(rec);
    w->_canvas->add_widget(live);
    ASSERT_TRUE(w->_act_dialogs->isEnabled());

    prompter_.answer(Prompter::DialogAction([](QDialog* d) {
        auto* list = static_cast<DialogManagerDialog*>(d);
        select_row(list->_table, 1);
        button(d, QStringLiteral("Delete"))->click();  // asks first
        button(d, QStringLiteral("+ Add Dialog"))->click();
        button(d, QStringLiteral("Close"))->click();
        return d->result();
    }));
    prompter_.answer(QMessageBox::Yes);
    w->_act_dialogs->trigger();

    EXPECT_EQ(json_dump(doc.get(u"dialogs"), -1),
              QByteArrayLiteral(R"([{"dialog_id": 1, "name": "A"}, {"dialog_id": 2, "name": "Dialog 2", "width": 400, )"
                                R"("height": 300, "canvas": {}, "auto_open_tag": "", "auto_open_value": ""}])"));
    EXPECT_TRUE(w->_unsaved);
    // Neither button opens the new dialog 2.
    EXPECT_TRUE(live->to_dict().get(u"target_dialog_id").is_null());
    const Value other = doc.screens()[1];
    EXPECT_TRUE(dict_of(other, u"canvas").get(u"widgets").as_list()[0].as_dict().get(u"target_dialog_id").is_null());
}

TEST_F(ListManagersTest, DeletingAMasterClearsTheScreensThatShowedIt)
{
    auto w = make_window();
    ProjectDocument& doc = w->_doc();
    doc.set(u"masters", parse(R"([{"master_id": 1, "name": "Frame", "canvas": {"widgets": []}}])"));
    doc.screens().append(parse(R"({"screen_id": 2, "name": "Other", "master_id": 1, "canvas": {"widgets": []}})"));
    ASSERT_TRUE(w->_act_master_manager->isEnabled());

    prompter_.answer(Prompter::DialogAction([](QDialog* d) {
        auto* list = static_cast<MasterManagerDialog*>(d);
        select_row(list->_table, 0);
        button(d, QStringLiteral("Delete"))->click();
        button(d, QStringLiteral("+ Add Master"))->click();  // takes id 1 again
        button(d, QStringLiteral("Close"))->click();
        return d->result();
    }));
    prompter_.answer(QMessageBox::Yes);              // delete
    prompter_.answer(QStringLiteral("New Frame"));   // the name
    prompter_.answer(QMessageBox::No);               // not for the current screen
    w->_act_master_manager->trigger();

    EXPECT_EQ(json_dump(doc.get(u"masters"), -1),
              QByteArrayLiteral(R"([{"master_id": 1, "name": "New Frame", "canvas": {"widgets": []}}])"));
    EXPECT_TRUE(doc.screens()[1].as_dict().get(u"master_id").is_null());
    EXPECT_TRUE(w->_unsaved);
}

}  // namespace
}  // namespace hmi::test
