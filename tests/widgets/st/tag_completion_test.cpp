// Tag-name completion in cells and in the raw Structured Text editor,
// driven through real key presses.

#include "widgets/st/tag_completion.h"

#include "dialogs/prompter.h"
#include "widgets/st/raw_st_editor.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QMenu>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

namespace hmi::widgets {
namespace {

using namespace Qt::Literals::StringLiterals;

// Five records, of which one has an empty name and Value_6 comes twice. The tests count on this
// shape: a completion model gets four rows from it, while the raw list keeps a size of 5.
List tag_list()
{
    return List{Dict{{u"name"_s, u"Inputs.Sensor_1"_s}, {u"description"_s, u"Tank level"_s}},
                Dict{{u"name"_s, u"Value_6"_s}},
                Dict{{u"name"_s, u""_s}},
                Dict{{u"name"_s, u"Valve_2"_s}},
                Dict{{u"name"_s, u"Value_6"_s}}};
}

// Walks the matches by moving the completer's current row until setCurrentRow refuses an index
// past the last match, so the completer is left on its last match.
QStringList rows(QCompleter* c)
{
    QStringList out;
    for (int i = 0; c->setCurrentRow(i); ++i)
        out << c->currentCompletion();
    return out;
}

TEST(TagCompletion, ModelKeepsOrderRepeatsAndTooltips)
{
    std::unique_ptr<QStandardItemModel> model(tag_completer_model(tag_list()));
    ASSERT_EQ(model->rowCount(), 4);
    EXPECT_EQ(model->item(0)->toolTip(), u"Tank level"_s);
    // Value_6 has no description, so its tooltip falls back to the name.
    EXPECT_EQ(model->item(1)->toolTip(), u"Value_6"_s);
    // The record with the empty name gets no row, so the repeat at list index 4 lands in row 3.
    EXPECT_EQ(model->item(3)->text(), u"Value_6"_s);

    // One model per tag list, rebuilt only when the names change.
    TagCompletionCache cache;
    QStandardItemModel* first = cache.model_for(tag_list());
    // tag_list() builds a new list on each call, so getting the same pointer back shows that the
    // cache compares contents, not list objects.
    EXPECT_EQ(cache.model_for(tag_list()), first);
    EXPECT_EQ(cache.builds(), 1);
    List more = tag_list();
    more.append(Value(Dict{{u"name"_s, u"New_Tag"_s}}));
    // The build count below is what shows the rebuild. A pointer compared with the first model
    // would prove little, since the address of a freed model can be used again.
    EXPECT_NE(cache.model_for(more), nullptr);
    EXPECT_EQ(cache.builds(), 2);
}

TEST(TagCompletion, InlineEditorCompletesTheWordAtTheCursor)
{
    InlineTagLineEdit edit(tag_list());
    edit.show();
    edit.setFocus();
    // The word at the cursor is now the single letter V, which begins several tags, yet the popup
    // stays closed until more is typed.
    QTest::keyClicks(&edit, u"Inp_5 := V"_s);
    EXPECT_FALSE(edit.completer_()->popup()->isVisible());
    QTest::keyClicks(&edit, u"al"_s);
    ASSERT_TRUE(edit.completer_()->popup()->isVisible());
    EXPECT_EQ(rows(edit.completer_()), (QStringList{u"Value_6"_s, u"Valve_2"_s, u"Value_6"_s}));
    edit._insert_completion(u"Value_6"_s);
    EXPECT_EQ(edit.text(), u"Inp_5 := Value_6"_s);
    // Only the typed "Val" is replaced: it starts at offset 9, after "Inp_5 := ", and the seven
    // characters of Value_6 put the cursor at 16.
    EXPECT_EQ(edit.cursorPosition(), 16);

    // setText leaves the cursor at the end, so each start is that of the word ending there. A dot
    // joins names, but not after a bracket; a word cannot begin with a digit, so "12ab" starts at
    // 2, and "123" gives an empty word at 3.
    const struct {
        const char16_t* before;
        int start;
    } words[] = {{u"x := Inputs.Sen", 5}, {u"Arr[2].Mem", 7}, {u"12ab", 2}, {u"123", 3}, {u"a + ", 4}};
    for (const auto& w : words) {
        edit.setText(QString::fromUtf16(w.before));
        EXPECT_EQ(edit._current_word_bounds().first, w.start) << QString::fromUtf16(w.before).toStdString();
    }
}

// The popup is as wide as its widest match, found without measuring every
// row: matches of several lengths, repeats and a longer name that does not
// match.
TEST(TagCompletion, PopupWidthIsItsWidestMatch)
{
    List tags = tag_list();
    tags.append(Value(Dict{{u"name"_s, u"Very_long_unmatched_name_99"_s}}));
    tags.append(Value(Dict{{u"name"_s, u"Area.Valve_block_7"_s}}));
    InlineTagLineEdit edit(tags);
    edit.show();
    QCompleter* c = edit.completer_();
    QAbstractItemView* popup = c->popup();
    // The prefixes cover matches in another case and matches in the middle of a name, such as "_6"
    // in Value_6.
    for (const QString& word : {u"va"_s, u"VAL"_s, u"_6"_s, u"Sens"_s}) {
        c->setCompletionPrefix(word);
        ASSERT_GT(c->completionCount(), 0) << word.toStdString();
        // The view's own column hint, which serves as the reference here, plus room for the scroll
        // bar.
        EXPECT_EQ(completion_popup_width(c), popup->sizeHintForColumn(0) + popup->verticalScrollBar()->sizeHint().width())
            << word.toStdString();
    }
}

TEST(TagCompletion, DelegateOpensWholeCellAndWordEditors)
{
    QTableWidget table(1, 2);
    int reads = 0;
    List tags = tag_list();
    // The callback captures the tags by reference, so the append further down reaches the next
    // editor this delegate creates.
    TagCompleterDelegate whole(std::function<List()>([&] {
                                   ++reads;
                                   return tags;
                               }),
                               true);
    TagCompleterDelegate word(tags, false);
    const QModelIndex index = table.model()->index(0, 0);
    std::unique_ptr<QWidget> e1(whole.createEditor(table.viewport(), QStyleOptionViewItem(), index));
    auto* line = qobject_cast<QLineEdit*>(e1.get());
    ASSERT_NE(line, nullptr);
    ASSERT_NE(line->completer(), nullptr);
    EXPECT_EQ(line->completer()->filterMode(), Qt::MatchContains);
    std::unique_ptr<QWidget> e2(word.createEditor(table.viewport(), QStyleOptionViewItem(), index));
    EXPECT_NE(qobject_cast<InlineTagLineEdit*>(e2.get()), nullptr);
    // Tags added since are offered in the next editor.
    tags.append(Value(Dict{{u"name"_s, u"Later"_s}}));
    std::unique_ptr<QWidget> e3(whole.createEditor(table.viewport(), QStyleOptionViewItem(), index));
    // One read for each of the two editors made by this delegate; e2 came from the other one.
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(qobject_cast<QLineEdit*>(e3.get())->completer()->model()->rowCount(), 5);
    // No named tag: the standard editor, without completion.
    TagCompleterDelegate none(List{Value(Dict{{u"name"_s, u""_s}})}, false);
    std::unique_ptr<QWidget> e4(none.createEditor(table.viewport(), QStyleOptionViewItem(), index));
    EXPECT_EQ(qobject_cast<InlineTagLineEdit*>(e4.get()), nullptr);
}

TEST(RawStEditor, KeysCompletionAndNewTagAction)
{
    RecordingPrompter prompter;
    List created;
    // Records each entry it is given and hands back the names, but does not extend what tag_list
    // returns.
    const AddTagsFn add = [&created](const List& entries) {
        QStringList names;
        for (const Value& e : entries) {
            created.append(e);
            names << e.as_dict().get(u"name").as_string();
        }
        return names;
    };
    RawStEditDialog dialog(u"Start := 1;\n"_s, std::function<List()>(tag_list), prompter, add, u"condition"_s);
    dialog.show();
    RawStTextEdit* ed = dialog.editor();
    ed->setFocus();
    // The text ends in a newline, so the cursor lands in an empty second block, which is why the
    // count is 2 before any Return.
    ed->moveCursor(QTextCursor::End);
    QTest::keyClicks(ed, u"Va"_s);
    ASSERT_TRUE(ed->completer()->popup()->isVisible());
    // Return with the popup open never breaks the line.
    QTest::keyClick(ed->completer()->popup(), Qt::Key_Return);
    EXPECT_EQ(ed->document()->blockCount(), 2);
    EXPECT_FALSE(ed->completer()->popup()->isVisible());
    QTest::keyClick(ed, Qt::Key_Return);
    EXPECT_EQ(ed->document()->blockCount(), 3);

    // The create-tag action for an unknown word, none for keywords or tags.
    const auto menu_has_create = [&](const QString& text) {
        ed->setPlainText(text);
        // Aims just right of the first character's left edge, so that the menu is built for the
        // first word.
        const QPoint at = ed->cursorRect(QTextCursor(ed->document()->firstBlock())).center() + QPoint(2, 0);
        std::unique_ptr<QMenu> menu(ed->build_context_menu(at));
        for (QAction* a : menu->actions())
            if (a->text().startsWith(u"Create New Tag"_s))
                return a->text();
        return QString();
    };
    EXPECT_EQ(menu_has_create(u"Pump_9"_s), create_new_tag_text(u"Pump_9"_s));
    EXPECT_EQ(menu_has_create(u"END_IF"_s), QString());
    EXPECT_EQ(menu_has_create(u"Valve_2"_s), QString());
    // Tag lookup minds the case: valve_2 is unknown although Valve_2 exists.
    EXPECT_EQ(menu_has_create(u"valve_2"_s), create_new_tag_text(u"valve_2"_s));

    // The answer has to be queued before the call, because the dialog is run inside
    // _create_new_tag.
    prompter.answer(RecordingPrompter::DialogAction([](QDialog*) { return int(QDialog::Accepted); }));
    ed->setPlainText(u"Pump_9"_s);
    ed->_create_new_tag(u"Pump_9"_s);
    ASSERT_EQ(created.size(), 1);
    EXPECT_EQ(ed->toPlainText(), u"Pump_9"_s);
    // Still five, as the tag source is the fixed tag_list; the new entry went to the list of
    // created ones alone.
    EXPECT_EQ(ed->tags().size(), 5);
    EXPECT_EQ(dialog.text(), u"Pump_9"_s);
}

}  // namespace
}  // namespace hmi::widgets
