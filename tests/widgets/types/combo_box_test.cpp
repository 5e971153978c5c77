// The combo box: its record, the text-form matching of values, the two tags
// it writes and follows (with a write path that echoes the write back and
// with one that does not, as a PLC that refuses it), and the run-time items
// in a real SQLite store.
#include "types_fixture.h"

#include "core/json.h"
#include "core/record.h"
#include "dialogs/touch/touch_answers.h"
#include "features/combo_items/core/combo_item_store.h"
#include "project/widget_records.h"
#include "widgets/types/combo_box.h"

#include <QComboBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace hmi::widgets::test {
namespace {

using Write = std::pair<QString, Value>;

// A store whose writes fail, as a file gone read-only would.
class BrokenStore : public ComboItems {
public:
    void set_active_db(const QString&) override {}
    void close() override {}
    bool is_open() const noexcept override { return true; }
    List load_items(const QString&) override { return List(); }
    bool add_item(const QString&, const QString&, const QString&) override
    {
        throw std::runtime_error("attempt to write a readonly database");
    }
    bool remove_item(const QString&, const QString&) override
    {
        throw std::runtime_error("X_combo_items.db: database is locked");
    }
};

// A canvas that offers a combo item store.
class StoreCanvas : public FakeCanvas {
public:
    ComboItems* combo_items() const override { return combo_store; }
    ComboItems* combo_store = nullptr;
};

class ComboBoxTest : public ::testing::Test {
protected:
    ComboBoxTest() { ensure_widget_types(); }

    // A combo box on the canvas bound to T (value) and TXT (text). With
    // `echo` the write path hands every write straight back, as the window's
    // does; without it the PLC never takes the value.
    ComboBoxWidget* add_box(bool echo, bool run = true)
    {
        auto* w = canvas.add(new ComboBoxWidget);
        w->tag_name = QStringLiteral("T");
        w->text_tag_name = QStringLiteral("TXT");
        QObject::connect(w, &ComboBoxWidget::write_tag, &canvas, [this, w, echo](const QString& t, const Value& v) {
            writes.push_back({t, v});
            if (echo)
                w->receive_tag(t, v);
        });
        w->set_edit_mode(!run);
        return w;
    }

    StoreCanvas canvas;
    std::vector<Write> writes;
};

Write w_(const char* tag, const Value& v)
{
    return {QString::fromLatin1(tag), v};
}

TEST_F(ComboBoxTest, ANewBoxAndItsRecord)
{
    ComboBoxWidget a;
    EXPECT_EQ(a.combo()->count(), 4);
    EXPECT_EQ(a.combo()->currentText(), QStringLiteral("List Item 1"));
    EXPECT_EQ(a.caption_label()->text(), QStringLiteral("Combo Box"));
    EXPECT_FALSE(a.clear_button()->isHidden());
    EXPECT_TRUE(a.add_button()->isHidden());
    Dict expected = default_widget_record(u"ComboBoxWidget");
    expected.set(QStringLiteral("widget_id"), a.widget_id);
    EXPECT_EQ(json_dump(Value(a.to_dict()), -1), json_dump(Value(expected), -1));

    // The record shares no item records with the widget, nor two widgets.
    const Dict rec = a.to_dict();
    ComboBoxWidget b;
    a.items[0].as_dict().set(QStringLiteral("label"), QStringLiteral("Changed"));
    EXPECT_EQ(str(rec.get(u"items").as_list()[0], u"label"), QStringLiteral("List Item 1"));
    EXPECT_EQ(str(b.items[0], u"label"), QStringLiteral("List Item 1"));

    // Empty items: nothing shown; no items key: the defaults.
    Dict empty = rec;
    empty.set(QStringLiteral("items"), List());
    a.from_dict(empty);
    EXPECT_EQ(a.combo()->currentIndex(), -1);
    EXPECT_TRUE(a.clear_button()->isHidden());
    Dict bare = rec;
    bare.remove(u"items");
    a.from_dict(bare);
    EXPECT_EQ(a.combo()->count(), 4);
}

TEST_F(ComboBoxTest, ValuesMatchItemsByTextFormAndNoMatchShowsNone)
{
    ComboBoxWidget* w = add_box(false);
    w->items.append(Dict{{QStringLiteral("label"), QStringLiteral("Yes")}, {QStringLiteral("value"), QStringLiteral("True")}});
    w->items.append(Dict{{QStringLiteral("label"), QStringLiteral("Twin")}, {QStringLiteral("value"), QStringLiteral("1")}});
    w->refresh_labels();
    struct Case {
        Value value;
        int row;
    };
    const Case cases[] = {
        {Value(std::int64_t(1)), 1},       {Value(QStringLiteral("2")), 2}, {Value(true), 4},
        {Value(1.0), -1},                  {Value(QStringLiteral(" 1")), -1},
        {Value(std::int64_t(3)), 3},       {Value(QStringLiteral("x")), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.repr().toStdString());
        w->set_edit_mode(false);  // forgets the last value
        w->combo()->setCurrentIndex(0);
        w->receive_tag(QStringLiteral("T"), c.value);
        EXPECT_EQ(w->combo()->currentIndex(), c.row);
        EXPECT_EQ(w->clear_button()->isHidden(), c.row == -1);
    }
    EXPECT_TRUE(writes.empty());
}

TEST_F(ComboBoxTest, TheTwoTagsFollowEachOtherWithoutRepeatedWrites)
{
    ComboBoxWidget* w = add_box(true);
    // A text before the General Tag's value: selected, but the PLC's value
    // is not overwritten with it.
    w->receive_tag(QStringLiteral("TXT"), QStringLiteral("List Item 3   "));
    EXPECT_EQ(w->combo()->currentIndex(), 2);
    EXPECT_TRUE(writes.empty());

    // The General Tag's value decides; the text tag follows it once.
    w->receive_tag(QStringLiteral("T"), std::int64_t(1));
    EXPECT_EQ(w->combo()->currentIndex(), 1);
    EXPECT_EQ(writes, (std::vector<Write>{w_("TXT", QStringLiteral("List Item 2"))}));
    w->receive_tag(QStringLiteral("T"), std::int64_t(1));
    w->receive_tag(QStringLiteral("TXT"), QStringLiteral("List Item 2"));
    EXPECT_EQ(writes.size(), 1u);

    // A text for another item, once the value is known, writes its value.
    writes.clear();
    w->receive_tag(QStringLiteral("TXT"), QStringLiteral("List Item 4"));
    EXPECT_EQ(writes, (std::vector<Write>{w_("T", QStringLiteral("3"))}));
    // Letter case counts: nothing selected, nothing written.
    writes.clear();
    w->receive_tag(QStringLiteral("TXT"), QStringLiteral("list item 1"));
    EXPECT_EQ(w->combo()->currentIndex(), 3);
    EXPECT_TRUE(writes.empty());

    // The operator's choice writes both tags, also the item already shown.
    w->_on_activated(0);
    w->_on_activated(0);
    EXPECT_EQ(writes, (std::vector<Write>{w_("T", QStringLiteral("0")), w_("TXT", QStringLiteral("List Item 1")),
                                          w_("T", QStringLiteral("0"))}));
    // Clearing writes nothing and the same value does not bring an item back.
    writes.clear();
    w->_on_clear_clicked();
    w->receive_tag(QStringLiteral("T"), QStringLiteral("0"));
    EXPECT_EQ(w->combo()->currentIndex(), -1);
    EXPECT_TRUE(writes.empty());
}

TEST_F(ComboBoxTest, AChoiceThePlcRefusesIsNotShown)
{
    for (const bool echo : {false, true}) {
        SCOPED_TRACE(echo ? "echo" : "no echo");
        writes.clear();
        ComboBoxWidget* w = add_box(echo);
        w->receive_tag(QStringLiteral("T"), std::int64_t(1));
        w->_on_activated(3);
        EXPECT_EQ(writes.front(), w_("T", QStringLiteral("3")));
        // The PLC keeps 1: its next poll shows item 1 again.
        w->receive_tag(QStringLiteral("T"), std::int64_t(1));
        EXPECT_EQ(w->combo()->currentIndex(), 1);
    }
}

TEST_F(ComboBoxTest, EditModeWritesNothing)
{
    ComboBoxWidget* w = add_box(true, false);
    w->_on_activated(2);
    w->receive_tag(QStringLiteral("T"), std::int64_t(1));
    w->receive_tag(QStringLiteral("TXT"), QStringLiteral("List Item 4"));
    w->_on_add_clicked();
    EXPECT_TRUE(writes.empty());
    EXPECT_TRUE(canvas.prompts.calls().empty());
    EXPECT_EQ(w->combo()->currentIndex(), 1);  // values are still shown
}

TEST_F(ComboBoxTest, RunTimeItemsInARealStore)
{
    QTemporaryDir dir;
    ComboItemStore store;
    store.set_active_db(dir.filePath(QStringLiteral("Line1_combo_items.db")));
    canvas.combo_store = &store;
    ComboBoxWidget* w = add_box(true, false);
    w->runtime_add_enabled = true;
    w->refresh_labels();
    EXPECT_FALSE(w->add_button()->isHidden());
    EXPECT_TRUE(w->remove_button()->isEnabled());  // Edit mode
    w->set_edit_mode(false);
    EXPECT_FALSE(w->remove_button()->isEnabled());  // a designed item is current

    // Add: text, value (proposed "4"), then both tags are written.
    canvas.prompts.answer(keyboard_enters(QStringLiteral("  Part A ")));
    canvas.prompts.answer(keyboard_enters(QStringLiteral(" 7 ")));
    w->_on_add_clicked();
    EXPECT_EQ(w->combo()->currentText(), QStringLiteral("Part A"));
    EXPECT_TRUE(w->remove_button()->isEnabled());
    EXPECT_EQ(writes, (std::vector<Write>{w_("T", QStringLiteral("7")), w_("TXT", QStringLiteral("Part A"))}));
    EXPECT_EQ(json_dump(Value(store.load_items(w->widget_id)), -1),
              QByteArrayLiteral(R"([{"label": "Part A", "value": "7"}])"));
    EXPECT_EQ(w->_next_default_value(), QStringLiteral("8"));

    // A value already used, also by a designed item, is refused.
    writes.clear();
    canvas.prompts.answer(keyboard_enters(QStringLiteral("Other")));
    canvas.prompts.answer(keyboard_enters(QStringLiteral("2")));
    w->_on_add_clicked();
    EXPECT_EQ(canvas.prompts.calls().back().title, QStringLiteral("Add Item"));
    EXPECT_EQ(canvas.prompts.calls().back().text, QStringLiteral("Value \"2\" is already used by another item."));
    EXPECT_EQ(w->runtime_items().size(), 1);
    EXPECT_TRUE(writes.empty());

    // The next Run mode lists the stored item once.
    w->set_edit_mode(true);
    EXPECT_EQ(w->combo()->count(), 4);
    w->set_edit_mode(false);
    w->set_edit_mode(false);
    EXPECT_EQ(w->combo()->count(), 5);

    // Remove: asked first; nothing written; the box shows the General
    // Tag's item again, not the first one.
    w->receive_tag(QStringLiteral("T"), std::int64_t(2));
    writes.clear();
    w->combo()->setCurrentIndex(4);
    canvas.prompts.answer(QMessageBox::Yes);
    w->_on_remove_clicked();
    EXPECT_EQ(canvas.prompts.calls().back().text, QStringLiteral("Remove item \"Part A\"?"));
    EXPECT_EQ(w->combo()->count(), 4);
    EXPECT_EQ(w->combo()->currentIndex(), 2);
    EXPECT_TRUE(writes.empty());
    EXPECT_TRUE(store.load_items(w->widget_id).empty());
    EXPECT_TRUE(canvas.prompts.mismatches().isEmpty());
}

TEST_F(ComboBoxTest, WithoutAStoreTheItemLastsTheSessionAndAFailingStoreKeepsNothing)
{
    ComboBoxWidget* w = add_box(true);
    w->runtime_add_enabled = true;
    w->refresh_labels();
    canvas.prompts.answer(keyboard_enters(QStringLiteral("Temp")));
    canvas.prompts.answer(keyboard_enters(QStringLiteral("9")));
    w->_on_add_clicked();
    EXPECT_EQ(w->last_notice(), QString(ComboBoxWidget::SESSION_ONLY_NOTICE));
    EXPECT_EQ(w->combo()->currentText(), QStringLiteral("Temp"));
    EXPECT_EQ(writes.front(), w_("T", QStringLiteral("9")));

    BrokenStore broken;
    canvas.combo_store = &broken;
    writes.clear();
    const int before = w->combo()->count();
    canvas.prompts.answer(keyboard_enters(QStringLiteral("Lost")));
    canvas.prompts.answer(keyboard_enters(QStringLiteral("10")));
    canvas.prompts.answer(QMessageBox::Ok);
    w->_on_add_clicked();
    EXPECT_EQ(canvas.prompts.calls().back().title, QStringLiteral("Add Item"));
    EXPECT_TRUE(canvas.prompts.calls().back().text.contains(QStringLiteral("readonly database")));
    EXPECT_EQ(w->combo()->count(), before);
    EXPECT_TRUE(writes.empty());

    // A removal the store cannot write stays inside the widget: the item
    // leaves the list for this Run.
    w->combo()->setCurrentIndex(before - 1);
    canvas.prompts.answer(QMessageBox::Yes);
    EXPECT_NO_THROW(w->_on_remove_clicked());
    EXPECT_EQ(w->combo()->count(), before - 1);
}

}  // namespace
}  // namespace hmi::widgets::test
