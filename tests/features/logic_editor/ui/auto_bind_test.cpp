// Auto-bind by Name, its review dialog, and Auto-Fill Tags.

#include "routine_editor_fixture.h"

#include "features/logic_editor/ui/auto_bind_suggestions_dialog.h"
#include "support/dialog_answer.h"

#include <QLabel>
#include <QProgressDialog>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace hmi {
namespace {

using test::RoutineEditorFixture;
using test::tags_named;

// Wraps the declarations in a VAR_INPUT block. The text passed in must end with a line break, or
// END_VAR would join the last declaration.
Dict inputs(const QString& decls)
{
    return Dict{{"name", "R"}, {"source", "VAR_INPUT\n" + decls + "END_VAR\n"}};
}

// Leaves add_tags unset, so windows built with these services can bind to the given tags but
// cannot create new ones.
RoutineEditorServices with_tags(List tags)
{
    RoutineEditorServices s;
    s.tags = std::move(tags);
    return s;
}

// n inputs Valve[1..n], and a tag "Valve_<i>x" close to each.
RoutineEditorFixture valves(int n)
{
    // Valve_3x differs from Valve[3] by a letter even without separators and case, so these rows
    // miss the exact tier and go through the similarity search.
    List tags;
    for (int i = 1; i <= n; ++i)
        tags.append(Dict{{"name", QStringLiteral("Valve_%1x").arg(i)}});
    return RoutineEditorFixture(inputs(QStringLiteral(" Valve : ARRAY[1..%1] OF BOOL;\n").arg(n)),
                                with_tags(tags));
}

TEST(AutoBind, ExactTierBindsTheFirstTagOfANormalizedName)
{
    // motorStart equals both Motor_Start and MotorStart once case and separators are dropped, and
    // the earlier tag wins. The tag with an empty name and the record without a name must match
    // nothing.
    RoutineEditorFixture f(inputs(" motorStart : BOOL;\n Other : BOOL;\n Blank : BOOL;\n Kept : BOOL;\n"),
                           with_tags(List{Dict{{"name", "Motor_Start"}}, Dict{{"name", "MotorStart"}},
                                          Dict{{"name", ""}}, Dict{}, Dict{{"name", "BLANK"}}}));
    // Column 2 holds the binding. A cell with just blanks counts as unbound and is filled with
    // BLANK, while Mine in the next row is kept.
    f.window->table()->setItem(2, 2, new QTableWidgetItem("   "));
    f.window->table()->setItem(3, 2, new QTableWidgetItem("Mine"));
    f.window->_auto_bind_by_name();
    EXPECT_EQ(f.column(2), (QStringList{"Motor_Start", "", "BLANK", "Mine"}));
    EXPECT_EQ(f.window->status_label()->text(), "Auto-bound 2 variable(s) by name (case/separator-insensitive).");
    EXPECT_TRUE(f.prompter.calls().empty());

    // A second run binds nothing new and says so.
    f.window->_auto_bind_by_name();
    // The row Other is still unbound but resembles no tag, so the run ends in a message and not in
    // a review dialog.
    ASSERT_EQ(f.prompter.calls().size(), 1u);
    EXPECT_EQ(f.prompter.calls()[0].title, "Auto-bind by Name");
    EXPECT_EQ(f.prompter.calls()[0].text, "No unbound variables matched an existing tag, exactly or closely.");
}

TEST(AutoBind, SuggestionsAreWrittenOnlyWhenTicked)
{
    RoutineEditorFixture f(inputs(" MtrStart : BOOL;\n PumpRun : BOOL;\n Exact : BOOL;\n"),
                           with_tags(List{Dict{{"name", "MotorStart"}}, Dict{{"name", "PumpRunning"}},
                                          Dict{{"name", "exact"}}}));
    // The rows are copied out while the dialog is open, and checked after it has closed.
    std::vector<AutoBindSuggestion> offered;
    f.prompter.answer(test::on_dialog<LogicAutoBindSuggestionsDialog>([&](LogicAutoBindSuggestionsDialog& d) {
        for (int r = 0; r < d.table()->rowCount(); ++r)
            offered.push_back({r, d.table()->item(r, 1)->text(), d.table()->item(r, 2)->text(),
                               d.table()->item(r, 3)->text(), 0});
        EXPECT_EQ(d.table()->item(0, 4)->text().back(), u'%');
        // Suggestions start unticked: a near match is written when the user asks for it.
        EXPECT_EQ(d.table()->item(0, 0)->checkState(), Qt::Unchecked);
        d.table()->item(1, 0)->setCheckState(Qt::Checked);
        d._apply();
    }));
    f.window->_auto_bind_by_name();
    // Exact was bound in the first tier, so two of the three variables are left for the review.
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[0].path, "MtrStart");
    EXPECT_EQ(offered[0].tag, "MotorStart");
    EXPECT_EQ(offered[1].path, "PumpRun");
    EXPECT_EQ(f.column(2), (QStringList{"", "PumpRunning", "exact"}));
    // The first sentence counts the exact hit and the second the ticked suggestion; the unticked
    // MtrStart is in neither.
    EXPECT_EQ(f.window->status_label()->text(), "Auto-bound 1 variable(s) by name (case/separator-insensitive). "
                                                "Applied 1 suggested binding(s).");

    // Cancelled review without exact hits: the information box follows.
    f.prompter.answer(widgets::RecordingPrompter::Cancel{});
    // MtrStart is offered once more. After the cancel nothing was bound in either tier, so the
    // text is the same as for no match.
    f.window->_auto_bind_by_name();
    EXPECT_EQ(f.prompter.calls().back().text, "No unbound variables matched an existing tag, exactly or closely.");
    EXPECT_EQ(f.column(2), (QStringList{"", "PumpRunning", "exact"}));
}

TEST(AutoBind, ProgressOnlyAboveFiftyAndStopAtTheNextTen)
{
    // 50 rows show no progress dialog. With 51 rows the events run at rows 0, 10, 20, 30, 40 and
    // 50, which makes 6 passes.
    for (const auto& [rows, passes] : {std::pair{50, 0}, std::pair{51, 6}}) {
        const int n = rows;  // a lambda below reads it (no structured binding in a capture)
        RoutineEditorFixture f = valves(n);
        int seen = 0;
        f.window->on_fuzzy_events = [&](int, QWidget* progress) {
            ++seen;
            auto* dlg = qobject_cast<QProgressDialog*>(progress);
            ASSERT_TRUE(dlg);
            EXPECT_EQ(dlg->labelText(), "Looking for similar tag names…");
            EXPECT_EQ(dlg->windowTitle(), "Auto-bind by Name");
            EXPECT_EQ(dlg->maximum(), n);
        };
        f.prompter.answer(widgets::RecordingPrompter::Cancel{});
        f.window->_auto_bind_by_name();
        EXPECT_EQ(seen, passes) << n;
    }

    // Stop pressed while the first rows are searched is noticed at row 10.
    RoutineEditorFixture f = valves(60);
    f.window->on_fuzzy_events = [](int value, QWidget* progress) {
        // The zero timer fires when the search next lets events run, as a click on Stop would.
        // With the progress dialog as its context, it is dropped if that dialog is gone.
        if (value == 0)
            QTimer::singleShot(0, progress, [progress] { static_cast<QProgressDialog*>(progress)->cancel(); });
    };
    int offered = -1;
    f.prompter.answer(test::on_dialog<LogicAutoBindSuggestionsDialog>([&](LogicAutoBindSuggestionsDialog& d) {
        offered = d.table()->rowCount();
        d._set_all(Qt::Checked);
        d._apply();
    }));
    f.window->_auto_bind_by_name();
    // Rows 0 to 9 were searched before the stop was noticed, and their suggestions are still
    // offered. Row 9 is Valve[10] and gets bound; row 10 stays empty.
    EXPECT_EQ(offered, 10);
    EXPECT_EQ(f.window->status_label()->text(), "Applied 10 suggested binding(s).");
    EXPECT_EQ(f.cell(9, 2), "Valve_10x");
    EXPECT_EQ(f.cell(10, 2), "");
}

// Mend: a window destroyed while the search lets events run ends the search.
TEST(AutoBind, WindowDestroyedDuringTheSearch)
{
    RoutineEditorFixture f = valves(80);
    int passes = 0;
    f.window->on_fuzzy_events = [&](int value, QWidget*) {
        ++passes;
        // The window is destroyed from inside its own search, so the search must not touch its
        // members once the events have run.
        if (value == 0)
            QTimer::singleShot(0, [&f] { f.window.reset(); });
    };
    f.window->_auto_bind_by_name();
    EXPECT_EQ(f.window, nullptr);
    // One pass means the loop ended right after the events in which the window went, and no review
    // dialog followed.
    EXPECT_EQ(passes, 1);
    EXPECT_TRUE(f.prompter.calls().empty());

    // Closed (as a project load closes it): the search ends too.
    RoutineEditorFixture g = valves(80);
    g.window->on_fuzzy_events = [&](int value, QWidget*) {
        // Here the window is rejected but still exists, so checking for a destroyed window would
        // not be enough to end the search.
        if (value == 0)
            QTimer::singleShot(0, g.window.get(), [&g] { g.window->reject(); });
    };
    g.window->_auto_bind_by_name();
    EXPECT_TRUE(g.prompter.calls().empty());
    EXPECT_EQ(g.cell(0, 2), "");
}

TEST(AutoBind, SuggestionPercentRoundsHalvesToEven)
{
    // 62.5 goes down to 62 and 63.5 up to 64, the even neighbour in both cases. Rounding halves up
    // would give 63% for the first.
    EXPECT_EQ(similarity_text(0.625), "62%");
    EXPECT_EQ(similarity_text(0.635), "64%");
    EXPECT_EQ(similarity_text(0.8333), "83%");
    EXPECT_EQ(similarity_text(0.6), "60%");
}

TEST(AutoBind, ReviewDialogSelectAllNoneAndOrder)
{
    // The fields are row, path, type, tag and score. B has row 4 and comes first, so the list is
    // sorted neither by row nor, as 0.9 before 0.61 might suggest, by score.
    LogicAutoBindSuggestionsDialog d({{4, "B", "INT", "Bt", 0.9}, {1, "A", "BOOL", "At", 0.61}});
    EXPECT_EQ(d.table()->item(0, 1)->text(), "B");  // caller's order, not by score
    d._set_all(Qt::Checked);
    d._set_all(Qt::Unchecked);
    d.table()->item(1, 0)->setCheckState(Qt::Checked);
    d._apply();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // The result pairs the row of the suggestion with its tag. Select all followed by none leaves
    // no trace, so the single tick made afterwards is what comes back.
    EXPECT_EQ(d.accepted_bindings(), (std::vector<std::pair<int, QString>>{{1, "At"}}));
    // The tick cell can be checked but not selected or edited.
    EXPECT_EQ(d.table()->item(0, 0)->flags(), Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
}

// Stands in for the creation of tags and keeps the entries of each call. Names in refuse are left
// out of the returned list, which tells the window that those tags were not made.
struct AddTagsSpy {
    std::vector<List> calls;
    QStringList refuse;
    std::function<QStringList(const List&)> fn()
    {
        // The lambda points back at the spy, so the spy must outlive the window, and a later
        // change to refuse takes effect in the next call.
        return [this](const List& entries) {
            calls.push_back(entries);
            QStringList made;
            for (const Value& e : entries)
                if (!refuse.contains(str(e, u"name")))
                    made << str(e, u"name");
            return made;
        };
    }
};

TEST(AutoFill, CreatesAndBindsInOneCall)
{
    // Gives six rows: Start, Levels[1], Motor.Run, Motor.Speed, T and D. MotorT is a block whose
    // two inputs become rows of their own.
    const Dict rec = inputs(" Start : BOOL;\n Levels : ARRAY[1..1] OF REAL;\n Motor : MotorT;\n T : TIME;\n D : DT;\n");
    // The cases are no device, a device with a name, and a device without one. The name gives the
    // prefix and the id gives the device_id entry, so the last case has the entry but no prefix.
    for (const auto& [device_id, device_name, prefix] :
         {std::tuple{"", "", ""}, std::tuple{"dev7", "Pump1", "Pump1:"}, std::tuple{"dev7", "", ""}}) {
        AddTagsSpy spy;
        spy.refuse = {QString(prefix) + "T"};
        RoutineEditorServices s;
        s.add_tags = spy.fn();
        s.device_id = device_id;
        s.device_name = device_name;
        RoutineEditorFixture f(rec, s);
        f.window->table()->setItem(2, 2, new QTableWidgetItem("Taken"));  // Motor.Run is bound
        f.window->_auto_fill_tags();
        ASSERT_EQ(spy.calls.size(), 1u);
        const List& entries = spy.calls[0];
        // Six rows less the bound Motor.Run leave five entries, handed over in a single call.
        ASSERT_EQ(entries.size(), 5);
        QStringList names, types;
        for (const Value& e : entries) {
            names << str(e, u"name");
            types << str(e, u"data_type");
            // Without a device the device_id key is absent, not present with an empty value.
            EXPECT_EQ(e.as_dict().keys(), QString(device_id).isEmpty()
                                              ? (QStringList{"name", "data_type"})
                                              : (QStringList{"name", "data_type", "device_id"}));
            if (!QString(device_id).isEmpty()) {
                EXPECT_EQ(str(e, u"device_id"), device_id);
            }
        }
        const QString p = prefix;
        EXPECT_EQ(names, (QStringList{p + "Start", p + "Levels[1]", p + "Motor.Speed", p + "T", p + "D"}));
        // DT is translated to the tag type DATE_TIME; the other four names are the same on both
        // sides.
        EXPECT_EQ(types, (QStringList{"BOOL", "REAL", "INT", "TIME", "DATE_TIME"}));
        // The refused name stays unbound; the others are bound and known to the window.
        EXPECT_EQ(f.column(2), (QStringList{p + "Start", p + "Levels[1]", "Taken", p + "Motor.Speed", "", p + "D"}));
        EXPECT_EQ(f.window->status_label()->text(), "Auto-Fill Tags: created and bound 4 new tag(s).");
        // The window started with no tags, so its list holds the five entries less the refused T.
        EXPECT_EQ(f.window->tag_list().size(), 4);
        // Everything bound but the refused row: a second run offers only it.
        spy.refuse.clear();
        f.window->_auto_fill_tags();
        EXPECT_EQ(spy.calls.back().size(), 1);
    }
}

TEST(AutoFill, RefusalsAndMessages)
{
    RoutineEditorFixture none(inputs(" A : BOOL;\n"));
    none.window->_auto_fill_tags();
    EXPECT_EQ(none.prompter.calls().back().text, "Tag creation isn't available from here.");
    EXPECT_EQ(none.cell(0, 2), "");

    AddTagsSpy spy;
    RoutineEditorServices s;
    s.add_tags = spy.fn();
    // The source declares a local variable and no input, so there is nothing to bind and add_tags
    // is not called.
    RoutineEditorFixture empty(Dict{{"source", "VAR\n x : INT;\nEND_VAR\n"}}, s);
    empty.window->_auto_fill_tags();
    EXPECT_EQ(empty.prompter.calls().back().text, "Every variable is already bound.");
    EXPECT_TRUE(spy.calls.empty());

    // The services were built before this line, yet the refusal applies, because the callback
    // reads the spy at call time.
    spy.refuse = {"A"};
    RoutineEditorFixture taken(inputs(" A : BOOL;\n"), s);
    taken.window->_auto_fill_tags();
    EXPECT_EQ(taken.prompter.calls().back().title, "Auto-Fill Tags");
    EXPECT_EQ(taken.prompter.calls().back().text, "No new tags were created.");
    EXPECT_EQ(taken.cell(0, 2), "");
}

// Mend: a failing add_tags is reported; nothing is bound.
TEST(AutoFill, FailingAddTagsIsReported)
{
    RoutineEditorServices s;
    // The return type has to be spelled out: a lambda that just throws would be deduced as void
    // and would not fit the callback's type.
    s.add_tags = [](const List&) -> QStringList { throw std::runtime_error("tag database is read-only"); };
    RoutineEditorFixture f(inputs(" A : BOOL;\n B : BOOL;\n"), s);
    f.window->_auto_fill_tags();
    ASSERT_EQ(f.prompter.calls().size(), 1u);
    EXPECT_EQ(f.prompter.calls()[0].kind, widgets::PromptKind::Warning);
    EXPECT_EQ(f.prompter.calls()[0].title, "Auto-Fill Tags");
    EXPECT_TRUE(f.prompter.calls()[0].text.contains("tag database is read-only"));
    // The exception leaves both rows unbound and the window's own tag list empty, so no binding
    // points at a tag that was not created.
    EXPECT_EQ(f.column(2), (QStringList{"", ""}));
    EXPECT_TRUE(f.window->tag_list().empty());
}

}  // namespace
}  // namespace hmi
