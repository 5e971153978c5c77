// The Cross Reference window and the Replace picker over a recorded support:
// the list, Go To, the blockers before the picker and after Yes, the
// confirmation, the refreshed list and the picker's debounced dry run.
#include "features/xref/ui/cross_reference_dialog.h"
#include "features/xref/ui/replace_tag_dialog.h"

#include "core/json.h"
#include "dialogs/prompter.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace xref_ui_test {

using namespace hmi;
using Window = hmi::CrossReferenceDialog;

namespace {

using widgets::RecordingPrompter;

// Drives the Cross Reference window and the Replace picker without a user or a real project.
// FakeProject supplies the callbacks of a ReplaceSupport and counts their use, while a
// RecordingPrompter gives queued answers and records each prompt. The fixture builds windows over
// both and collects the jump targets. Answers must be queued in the order the prompts will come,
// before the call that raises them, and blocker_calls has to be set back to 0 before each further
// replace run in a test.
List refs(const char* json)
{
    return json_parse(QByteArray(json)).as_list();
}

// The first record writes its tag and has a place to jump to; the second has neither a
// "destructive" key nor anything in its target. The js delimiter is needed because the text
// contains (Tag)", whose last two characters would end a plain raw string.
const char* const TWO = R"js([
    {"category": "Screen", "location": "Main", "detail": "PushButton \"Start\" (Tag)",
     "target": {"kind": "screen_widget", "screen_id": 1, "widget_id": "w1"}, "destructive": true},
    {"category": "Recipe", "location": "R1", "detail": "Tag list", "target": {}}])js";

// A support over a list of references the "project" holds.
struct FakeProject {
    List references = refs(TWO);
    // The first check of a run returns blockers_first, each later one blockers_later, so a test
    // can let a blocker appear between the picker and the user's Yes.
    QStringList blockers_first, blockers_later;
    int blocker_calls = 0;
    int applied = 0;

    ReplaceSupport support()
    {
        // The callbacks capture this, so the project must outlive the windows using them. Every
        // support made here shares the same counters and references, however often the window asks
        // for a new one.
        ReplaceSupport s;
        // Pump is listed twice with its type spelled in different case, to show which record wins.
        // Same has the type "int" against Motor1's "INT", which must not count as a different
        // type.
        s.tags = [] { return refs(R"([{"name": "Motor1", "data_type": "INT"}, {"name": "Pump", "data_type": "real"},
                                      {"name": "Pump", "data_type": "REAL"}, {"name": "Same", "data_type": "int"}])"); };
        // Counts are per category and the dialogs show their sum, 3 + 1 = 4. An empty result
        // stands for nothing to replace.
        s.preview = [this](const QString&, const QString& n) {
            return n == "Nobody" ? Dict() : Dict{{"Screen", 3}, {"Sequence", 1}};
        };
        s.blockers = [this] { return blocker_calls++ == 0 ? blockers_first : blockers_later; };
        s.apply = [this](const QString&, const QString&) {
            ++applied;
            // Dropping the references lets the find callback return an empty list afterwards, as
            // if no place used the old tag any more.
            references = List();
            return Dict{{"Screen", 3}, {"Sequence", 1}};
        };
        s.find = [this](const QString&) { return references; };
        return s;
    }
};

// The fixture has the same name as the window class and hides it inside this namespace, so the
// tests reach the real class through the alias Window.
class CrossReferenceDialog : public ::testing::Test {
protected:
    RecordingPrompter prompter_;
    FakeProject project_;
    std::vector<Value> jumps_;

    std::unique_ptr<Window> dialog(bool with_support = true)
    {
        // Without support the source stays an empty function, and the window then has no Replace
        // button at all.
        Window::SupportSource source;
        if (with_support)
            source = [this]() -> std::optional<ReplaceSupport> { return project_.support(); };
        return std::make_unique<Window>(
            "Motor1", project_.references, [this](const Value& t) { jumps_.push_back(t); }, source, prompter_);
    }
    // Answers the picker: types `name`, runs the pending preview, accepts.
    void pick(const QString& name)
    {
        prompter_.answer(RecordingPrompter::DialogAction([name](QDialog* d) {
            auto* picker = qobject_cast<ReplaceTagDialog*>(d);
            picker->_edit->setText(name);
            // Typing only starts the picker's timer, so the preview is run by hand here; otherwise
            // OK would still be disabled.
            picker->_update_preview();
            // The picker is accepted only if its button allows it, so a name it refuses ends the
            // run as a cancel and not as a replacement.
            return picker->_btn_ok->isEnabled() ? int(QDialog::Accepted) : int(QDialog::Rejected);
        }));
    }
};

TEST_F(CrossReferenceDialog, ListsRowsAndGoesToTheCurrentRowsTarget)
{
    auto d = dialog();
    EXPECT_EQ(d->windowTitle(), "Cross Reference \u2014 Motor1");
    EXPECT_EQ(d->_count_lbl->text(), "2 references found.");
    ASSERT_EQ(d->_table->rowCount(), 2);
    EXPECT_EQ(d->_table->item(0, 3)->text(), "Y");
    EXPECT_EQ(d->_table->item(0, 3)->toolTip(), "Writes to this tag.");
    EXPECT_EQ(d->_table->item(1, 3)->text(), "N");
    EXPECT_EQ(d->_table->item(1, 3)->toolTip(), "Reads this tag's value only.");
    EXPECT_EQ(d->_table->currentRow(), 0);
    // The first row is current as soon as the window is filled, so Go To works without a
    // selection.
    d->_go_to();
    ASSERT_EQ(jumps_.size(), 1u);
    EXPECT_EQ(json_dump_compact(jumps_[0]), R"({"kind":"screen_widget","screen_id":1,"widget_id":"w1"})");
    d->_table->selectRow(1);
    d->_go_to();  // an empty target jumps nowhere
    EXPECT_EQ(jumps_.size(), 1u);

    // A record with a category alone is enough for a row, and a single one switches the count to
    // the singular.
    d->_populate(refs(R"([{"category": "Screen"}])"));
    EXPECT_EQ(d->_count_lbl->text(), "1 reference found.");
    d->_populate(List());
    EXPECT_EQ(d->_count_lbl->text(), "No references found \u2014 this tag isn't used anywhere yet.");
    EXPECT_FALSE(d->_btn_goto->isEnabled());
    EXPECT_NE(d->_btn_replace, nullptr);
    EXPECT_EQ(dialog(false)->_btn_replace, nullptr);
}

TEST_F(CrossReferenceDialog, AJumpThatFailsIsShownNotThrown)
{
    auto d = std::make_unique<Window>(
        "Motor1", project_.references, [](const Value&) { throw std::runtime_error("The screen is gone."); },
        Window::SupportSource(), prompter_);
    // The exception from the jump callback must not leave _go_to(); its message becomes the text
    // of a prompt.
    d->_go_to();
    ASSERT_EQ(prompter_.calls().size(), 1u);
    EXPECT_EQ(prompter_.calls()[0].text, "The screen is gone.");
}

TEST_F(CrossReferenceDialog, ReplaceAsksConfirmsAndRefreshes)
{
    auto d = dialog();
    // Two answers are queued, first for the picker and then for the confirmation question.
    pick("Pump");
    prompter_.answer(QMessageBox::Yes);
    d->_replace_tag();
    ASSERT_EQ(project_.applied, 1);
    const auto& calls = prompter_.calls();
    // The picker and the question are the only prompts; success is reported in the count label,
    // not in a message box.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].text, "Replace 'Motor1' with 'Pump' in 4 place(s)?\n\n\u2022 Screen: 3\n\u2022 Sequence: 1\n\n"
                             "This can't be undone with Ctrl+Z (reload the project without saving to revert).");
    // Blockers are asked for twice, before the picker opens and again after Yes, because things
    // may have changed while the prompts were up.
    EXPECT_EQ(project_.blocker_calls, 2);
    EXPECT_EQ(d->_table->rowCount(), 0);
    // The list is searched again after the replacement, and the second sentence fits because that
    // search came back empty.
    EXPECT_EQ(d->_count_lbl->text(), "Replaced 4 reference(s) with 'Pump'. 'Motor1' is no longer used anywhere.");
    EXPECT_EQ(d->windowTitle(), "Cross Reference \u2014 Motor1");
}

TEST_F(CrossReferenceDialog, BlockersBeforeThePickerAndAfterYes)
{
    project_.blockers_first = {"Switch to Edit mode first."};
    auto d = dialog();
    d->_replace_tag();
    // The refusal is the only prompt, so the picker was never opened; no answer was queued for it
    // either.
    ASSERT_EQ(prompter_.calls().size(), 1u);
    EXPECT_EQ(prompter_.calls()[0].title, "Replace Tag");
    EXPECT_EQ(prompter_.calls()[0].text, "Replace Tag can't run right now:\n\n\u2022 Switch to Edit mode first.");

    // An editor opened while the question was up: nothing is applied.
    project_.blocker_calls = 0;
    project_.blockers_first = {};
    // The second entry is indented as a detail of the first. Each entry gets its own bullet and
    // keeps its leading spaces, which is the text expected below.
    project_.blockers_later = {"Close these open editor windows first (they would save the old tag back):",
                               "   Routine Editor"};
    pick("Pump");
    prompter_.answer(QMessageBox::Yes);
    d->_replace_tag();
    EXPECT_EQ(project_.applied, 0);
    EXPECT_TRUE(prompter_.calls().back().text.endsWith("\u2022    Routine Editor"));
    EXPECT_EQ(d->_table->rowCount(), 2);
    // No to the question: nothing either.
    project_.blocker_calls = 0;
    pick("Pump");
    prompter_.answer(QMessageBox::No);
    d->_replace_tag();
    EXPECT_EQ(project_.applied, 0);
}

TEST_F(CrossReferenceDialog, PickerDebouncesAndWarns)
{
    ReplaceTagDialog p("Motor1", project_.support(), prompter_);
    EXPECT_EQ(p._info->text(), "Type or browse for the tag that should be used instead.");
    // Before anything is typed the picker shows its hint and cannot be accepted.
    EXPECT_FALSE(p._btn_ok->isEnabled());
    EXPECT_EQ(p._preview_timer->interval(), 250);
    EXPECT_TRUE(p._preview_timer->isSingleShot());

    struct Case {
        const char* typed;
        const char* shown;
        bool enabled;
    };
    // Names are trimmed and compared with case, so "motor1" is not the same tag but an unknown
    // one. An unknown name or another data type only warns; the same name, an empty one or an
    // empty preview keeps the button disabled. "<b>" comes out escaped because the label's text is
    // markup.
    const std::vector<Case> cases = {
        {"Motor1", "That's the same tag.", false},
        {"   ", "Type or browse for the tag that should be used instead.", false},
        // The later of two records of a name gives the type.
        {" Pump ", "<b>4</b> reference(s) will change:<br>&nbsp;&nbsp;\u2022 Screen: 3<br>&nbsp;&nbsp;\u2022 Sequence: 1"
                   "<br><span style='color:#b26a00;'>\u26A0 Data type differs: INT \u2192 REAL.</span>", true},
        {"Same", "<b>4</b> reference(s) will change:<br>&nbsp;&nbsp;\u2022 Screen: 3<br>&nbsp;&nbsp;\u2022 Sequence: 1",
         true},
        {"motor1", "<b>4</b> reference(s) will change:<br>&nbsp;&nbsp;\u2022 Screen: 3<br>&nbsp;&nbsp;\u2022 Sequence: 1"
                   "<br><span style='color:#b26a00;'>\u26A0 'motor1' is not an existing tag.</span>", true},
        {"Nobody", "Nothing to replace \u2014 no references found.<br><span style='color:#b26a00;'>\u26A0 'Nobody' is "
                   "not an existing tag.</span>", false},
        {"<b>", "<b>4</b> reference(s) will change:<br>&nbsp;&nbsp;\u2022 Screen: 3<br>&nbsp;&nbsp;\u2022 Sequence: 1"
                "<br><span style='color:#b26a00;'>\u26A0 '&lt;b&gt;' is not an existing tag.</span>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The cases share one picker, so this is the text left by the case before. It has to stay
        // until the preview runs, even though the button is already off.
        const QString before = p._info->text();
        p._edit->setText(c.typed);
        // Each edit disables Replace at once and waits for the pause.
        EXPECT_FALSE(p._btn_ok->isEnabled());
        EXPECT_TRUE(p._preview_timer->isActive());
        EXPECT_EQ(p._info->text(), before);
        // The timer is stopped and its work done directly, which keeps the test from waiting out
        // 250 ms per case.
        p._preview_timer->stop();
        p._update_preview();
        EXPECT_EQ(p._info->text().toStdString(), QString::fromUtf8(c.shown).toStdString());
        EXPECT_EQ(p._btn_ok->isEnabled(), c.enabled);
    }
    // The trimmed name is available straight from the edit field, without a preview having run.
    p._edit->setText("  Pump ");
    EXPECT_EQ(p.new_name(), "Pump");
}

}  // namespace
}  // namespace xref_ui_test
