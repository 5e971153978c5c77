// The element widgets of a rung: wire alignment in whole pixels, live
// colours, the leaf and leg menus, drop positions, palette drops and element
// moves (within one list, between rungs, refused from another canvas).
#include "core/json.h"
#include "dialogs/prompter.h"
#include "widgets/ladder/ladder_context.h"
#include "widgets/ladder/ladder_glyphs.h"
#include "widgets/ladder/rung_elements.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QSpacerItem>

#include <gtest/gtest.h>

#include <memory>

namespace hmi::widgets::ladder {
namespace {

using namespace Qt::Literals::StringLiterals;

Dict parse(const char* json) { return json_parse(QByteArray(json)).as_dict(); }
QString dump(const Value& v) { return json_dump_string(v, -1); }

// Gives null when no entry has exactly this text. Callers trigger the result at once, so the text
// they pass must match the menu's wording to the letter.
QAction* action(QMenu& menu, const QString& text)
{
    for (QAction* a : menu.actions()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}
QStringList entries(QMenu& menu)
{
    QStringList out;
    for (QAction* a : menu.actions())
        out << (a->isSeparator() ? u"-"_s : a->text());
    return out;
}

// A rung routine, a context whose refresh only counts, and the widgets of
// the first rung's condition and outputs.
class RungWidget : public ::testing::Test {
protected:
    // Replaces the records and the context but leaves rows, the host's children and the refresh
    // count as they were. A test that calls it again and depends on those has to reset them
    // itself.
    void make(const char* rungs_json, bool read_only = false, List tags = List())
    {
        routine = parse(rungs_json);
        ctx = std::make_unique<Ctx>(routine, Ctx::Canvas{[this] { ++refreshes; }, {}, {}, {}}, std::move(tags),
                                    AddTagsFn(), prompter, nullptr, read_only);
    }
    // The returned Dict refers to the record inside routine and is not a copy, so edits made
    // through the widgets show up here, and a handle fetched earlier sees later edits too.
    Dict rung(int i) const { return routine.get(u"rungs").as_list()[i].as_dict(); }
    List rungs() const { return routine.get(u"rungs").as_list(); }
    // The root row of rung i, shown and aligned.
    BranchGroupWidget* row(int i)
    {
        Dict cond = rung(i).get(u"condition").as_dict();
        // The host is the parent and owns the widget; rows keeps plain pointers for show_all() to
        // lay out. The list must therefore be cleared whenever the host's children are deleted.
        auto* w = new BranchGroupWidget(cond, rungs(), i, *ctx, true, &host);
        rows.push_back(w);
        return w;
    }
    // Stacks the rows below one another with 10 px between them. Showing the host and processing
    // events lets the layouts run, so that child geometry is real before a test computes drop
    // positions from it.
    void show_all()
    {
        host.resize(900, 400);
        int y = 0;
        for (QWidget* w : rows) {
            w->adjustSize();
            w->move(0, y);
            y += w->height() + 10;
        }
        host.show();
        QApplication::processEvents();
    }

    // The order of these members matters: they are destroyed from last to first, so host takes its
    // child widgets down while the context, the records and the prompter they were built with
    // still exist.
    RecordingPrompter prompter;
    Dict routine;
    std::unique_ptr<Ctx> ctx;
    int refreshes = 0;
    QWidget host;
    std::vector<QWidget*> rows;
};

// A parallel group of `legs` empty legs, each `h` px high at least.
const char* kTwoEmptyLegs = R"({"rungs": [{"condition": {"type": "series", "items": [
    {"type": "contact", "op": "XIC", "tag": "A"},
    {"type": "parallel", "items": [{"type": "series", "items": []}, {"items": []}]}]}, "outputs": []}]})";

TEST_F(RungWidget, ParallelWireHeightsRoundHalvesToEven)
{
    // The figures agree with 11 px for the lowest leg's wire plus half the distance up to the top
    // leg's wire, taking 3 px between legs. {30, 30} gives 11 + 33/2 = 27.5, rounded to 28; {30,
    // 40} gives 11 + 43/2 = 32.5, rounded to 32. Three legs give 11 + 66/2 = 44 with no rounding.
    // The first two cases differ in direction, which plain rounding up would not satisfy.
    const struct {
        std::vector<int> heights;
        int expected;
    } cases[] = {{{30, 40}, 32}, {{30, 30}, 28}, {{30, 30, 30}, 44}, {{30}, 11}, {{}, 11}};
    for (const auto& c : cases) {
        Dict group{{u"type"_s, Value(u"parallel"_s)}, {u"items"_s, Value(List())}};
        for (std::size_t i = 0; i < c.heights.size(); ++i)
            group.get(u"items").as_list().append(Value(parse(R"({"type": "series", "items": []})")));
        make(R"({"rungs": []})");
        // The group is its own root here, without a row around it, so the result is the group's
        // wire height alone.
        BranchGroupWidget g(group, List{Value(group)}, 0, *ctx);
        ASSERT_EQ(g.child_widgets().size(), c.heights.size());
        // The heights are forced after construction, so the expected value can come only from the
        // realign() that follows. An empty group skips this loop and still reports 11.
        for (std::size_t i = 0; i < c.heights.size(); ++i)
            g.child_widgets()[i]->setMinimumHeight(c.heights[i]);
        EXPECT_EQ(g.realign(), c.expected) << c.heights.size() << " legs";
        // The pass also stores its result, because an enclosing row reads the height from the
        // child later.
        EXPECT_EQ(g.wire_from_bottom(), c.expected);
    }
}

TEST_F(RungWidget, RowSpacersLiftChildrenToTheRowWire)
{
    make(kTwoEmptyLegs);
    BranchGroupWidget* r = row(0);
    ASSERT_EQ(r->child_widgets().size(), 2u);
    auto* group = qobject_cast<BranchGroupWidget*>(r->child_widgets()[1]);
    ASSERT_TRUE(group && group->is_parallel());
    // Two legs of 30 px put the group's wire at 28, as in the height table of the test above. A
    // contact's own wire lies at 11.
    for (QWidget* leg : group->child_widgets())
        leg->setMinimumHeight(30);
    EXPECT_EQ(r->wire_from_bottom(), 11);  // before the first pass
    EXPECT_EQ(r->realign(), 28);
    EXPECT_EQ(r->spacers()[0]->geometry().height() >= 0, true);
    // The row takes the highest wire among its children, 28. The contact's spacer makes up the
    // difference, 28 - 11 = 17, while the group already sits at that height and gets 0.
    EXPECT_EQ(r->spacers()[0]->sizeHint().height(), 17);
    EXPECT_EQ(r->spacers()[1]->sizeHint().height(), 0);
    // A leg without a type was stored as a series.
    EXPECT_EQ(dump(rung(0).get(u"condition").as_dict().get(u"items").as_list()[1].as_dict().get(u"items").as_list()[1]),
              uR"({"items": [], "type": "series"})"_s);
    // Legs know they are legs; rows and groups do not.
    EXPECT_FALSE(r->is_parallel_leg());
    EXPECT_FALSE(group->is_parallel_leg());
    EXPECT_TRUE(qobject_cast<BranchGroupWidget*>(group->child_widgets()[0])->is_parallel_leg());
}

TEST_F(RungWidget, EmptyRowsAndPlainRows)
{
    make(R"({"rungs": [{"condition": {"type": "series"}},
        {"condition": {"type": "series", "items": [{"type": "contact", "tag": "A"}, {"type": "raw", "text": ""},
                                                   {"type": "compare", "tag1": "X", "tag2": "1"}]}}]})");
    BranchGroupWidget* empty = row(0);
    EXPECT_EQ(empty->realign(), 11);
    EXPECT_TRUE(empty->child_widgets().empty());
    EXPECT_EQ(empty->minimumSize(), QSize(40, 22));
    EXPECT_TRUE(empty->acceptDrops());
    // The condition had no items key. Building the row stores an empty list in the record, so that
    // later drops have a list to insert into.
    EXPECT_EQ(dump(rung(0).get(u"condition")), uR"({"type": "series", "items": []})"_s);
    // A series with nothing in it conducts. No tag is read, which is why an empty reader is
    // enough.
    EXPECT_TRUE(empty->live_eval({}, nullptr));
    BranchGroupWidget* plain = row(1);
    // Contact, raw text and compare box share the same wire height, so no spacer has to lift
    // anything.
    EXPECT_EQ(plain->realign(), 11);
    for (QSpacerItem* s : plain->spacers())
        EXPECT_EQ(s->sizeHint().height(), 0);

    // The last argument makes the context read-only. An empty row then needs no 40 x 22 px area to
    // drop on, and it refuses drops.
    make(R"({"rungs": [{"condition": {"type": "series", "items": []}}]})", true);
    BranchGroupWidget* ro = row(0);
    EXPECT_EQ(ro->minimumSize(), QSize(0, 0));
    EXPECT_FALSE(ro->acceptDrops());
}

TEST_F(RungWidget, LeafLooksAndLabels)
{
    make(R"({"rungs": [{"condition": {"type": "series", "items": [
        {"type": "contact", "op": "XIO", "tag": ""},
        {"type": "fb_bit", "instance": "T1"},
        {"type": "raw", "text": ""},
        {"type": "compare", "tag1": "Level", "opr": ">", "tag2": "5"},
        {"type": "mystery"},
        {"type": "contact", "tag": "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"}]}}]})");
    BranchGroupWidget* r = row(0);
    std::vector<LeafElementWidget*> leaves;
    for (QWidget* w : r->child_widgets())
        leaves.push_back(qobject_cast<LeafElementWidget*>(w));
    ASSERT_EQ(leaves.size(), 6u);
    // A contact with an empty tag gets this placeholder alone, without the second line that a
    // named but unknown tag receives.
    EXPECT_EQ(leaves[0]->label()->toolTip(), u"(no tag)"_s);
    EXPECT_EQ(leaves[0]->symbol()->op(), u"XIO"_s);
    // The record names neither a field nor an op: the bit defaults to Q and the symbol to a
    // normally open contact.
    EXPECT_EQ(leaves[1]->label()->toolTip(), u"T1.Q"_s);
    EXPECT_EQ(leaves[1]->symbol()->op(), u"XIC"_s);
    EXPECT_TRUE(leaves[2]->is_box());
    EXPECT_EQ(leaves[2]->label()->text(), u"(empty)"_s);
    EXPECT_EQ(leaves[3]->label()->text(), u"Level > 5"_s);
    // The canvas's one sheet draws the box by its name and state properties.
    EXPECT_EQ(leaves[3]->box()->objectName(), LEAF_BOX_NAME.toString());
    EXPECT_FALSE(leaves[3]->box()->property("live").toBool());
    EXPECT_FALSE(leaves[3]->box()->property("selected").toBool());
    EXPECT_TRUE(element_style_sheet().contains(
        u"QFrame#ladder_leaf_box, QFrame#ladder_leaf_box QFrame { background:#ffffff; border:1px solid #9aacc9; "
        u"border-radius:3px; }"_s));
    // An unknown type is still drawn, as a symbol with a question mark, so the row keeps one
    // widget per record.
    EXPECT_EQ(leaves[4]->label()->toolTip(), u"?"_s);
    EXPECT_FALSE(leaves[4]->is_box());
    // The project has no tags here, so the name is followed by a line break and a note. Only the
    // start is checked; the full wording is tested with the captions.
    EXPECT_TRUE(leaves[5]->label()->toolTip().startsWith(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123\n"_s));
    // The style sheet selects on this property, so it has to be present and false on a symbol, not
    // merely unset.
    EXPECT_EQ(leaves[0]->property("ladder_box"), QVariant(false));
    EXPECT_EQ(leaves[3]->property("ladder_box"), QVariant(true));
    EXPECT_TRUE(element_style_sheet().contains(style_type(leaves[0]) +
                                               u"[ladder_box=\"false\"] { border: none; background: transparent; }"_s));
    // Qt style sheets write the :: of a namespaced class as --, so the type selector must use that
    // form for the rule to match.
    EXPECT_TRUE(style_type(leaves[0]).endsWith(u"--LeafElementWidget"_s));
}

// A contact's or coil's caption shows its tag name whole on one line, as
// wide as the label's own font needs it (whatever font the machine gives);
// past the widest caption the name is cut in the middle and the tooltip
// gives it whole. An element whose tag the project does not have is marked
// in the error colour and says so; one whose tag exists is not.
TEST_F(RungWidget, CaptionsShowWholeTagNamesAndMarkTagsThatDoNotExist)
{
    const QString very_long = u"Line1.Station4.Conveyor_Infeed_Photoeye_Blocked_Longer_Than_Allowed"_s;
    // Four tags exist in the project. MB1.Stop_PB on the contact side and MB1.Nowhere among the
    // outputs are left out, so both kinds of element are tested for the mark.
    make(R"({"rungs": [{"condition": {"type": "series", "items": [
        {"type": "contact", "tag": "MB1.Start_PB"},
        {"type": "contact", "tag": "MB1.Delay_Done"},
        {"type": "contact", "tag": "Line1.Station4.Conveyor_Infeed_Photoeye_Blocked_Longer_Than_Allowed"},
        {"type": "contact", "tag": "MB1.Stop_PB"}]},
        "outputs": [{"type": "coil", "op": "OTE", "tag": "MB1.Motor_Run"}, {"type": "coil", "op": "OTL", "tag": "MB1.Nowhere"}]}]})",
         false, List{Value(Dict{{"name", Value("MB1.Start_PB")}}), Value(Dict{{"name", Value("MB1.Delay_Done")}}),
                     Value(Dict{{"name", Value(very_long)}}), Value(Dict{{"name", Value("MB1.Motor_Run")}})});
    BranchGroupWidget* r = row(0);
    // A local object although it has a parent: it goes out of scope before the fixture's host and
    // takes itself off the host's list of children, so it is not deleted twice.
    OutputsColumn outputs(rung(0), *ctx, &host);
    const QStringList names{u"MB1.Start_PB"_s, u"MB1.Delay_Done"_s, very_long, u"MB1.Stop_PB"_s, u"MB1.Motor_Run"_s,
                            u"MB1.Nowhere"_s};
    // Contacts first, then coils. The entries of names and missing are matched to the labels by
    // index and must keep this same order.
    std::vector<QLabel*> labels;
    for (QWidget* w : r->child_widgets())
        labels.push_back(qobject_cast<LeafElementWidget*>(w)->label());
    for (OutputElementWidget* o : outputs.output_widgets())
        labels.push_back(o->label());
    ASSERT_EQ(labels.size(), std::size_t(names.size()));
    const std::vector<bool> missing{false, false, false, true, false, true};
    for (std::size_t i = 0; i < labels.size(); ++i) {
        QLabel* lbl = labels[i];
        const QString& name = names[qsizetype(i)];
        SCOPED_TRACE(name.toStdString());
        // Measured with the label's own font, so the expectations below hold on machines with
        // different fonts.
        const QFontMetrics fm = lbl->fontMetrics();
        EXPECT_FALSE(lbl->text().contains(u'\n'));
        EXPECT_LE(fm.horizontalAdvance(lbl->text()), lbl->width());
        EXPECT_LE(lbl->width(), LABEL_MAX_W);
        EXPECT_GE(lbl->width(), LABEL_W);
        // The caption needs 2 px beyond the text. The measured width decides which branch applies,
        // so the long name is expected in full wherever the font happens to be narrow enough.
        if (fm.horizontalAdvance(name) + 2 <= LABEL_MAX_W) {
            EXPECT_EQ(lbl->text(), name);
        } else {
            // The ellipsis must sit in the middle: the first two and the last two characters of
            // the name survive, so names that differ in their ending can still be told apart.
            EXPECT_TRUE(lbl->text().contains(u'\u2026'));
            EXPECT_TRUE(lbl->text().startsWith(name.left(2)) && lbl->text().endsWith(name.right(2)))
                << lbl->text().toStdString();
        }
        EXPECT_EQ(lbl->property("missing_tag").toBool(), missing[i]);
        // The tooltip carries the full name in either case, cut caption or not, and the note on
        // its own line just for the missing tags.
        EXPECT_EQ(lbl->toolTip(), missing[i] ? name + u"\nNo tag of this name exists in the project."_s : name);
    }
    // Names of this length fit in any font at the caption's 7 points.
    EXPECT_EQ(labels[0]->text(), u"MB1.Start_PB"_s);
    EXPECT_EQ(labels[1]->text(), u"MB1.Delay_Done"_s);
    EXPECT_TRUE(element_style_sheet().contains(u"QLabel[missing_tag=\"true\"] { color: #cc2222; }"_s));
}

TEST_F(RungWidget, LiveColoursFollowTheEvaluation)
{
    make(R"({"rungs": [{"condition": {"type": "series", "items": [
        {"type": "contact", "op": "XIC", "tag": "A"},
        {"type": "parallel", "items": [{"type": "series", "items": [{"type": "contact", "op": "XIC", "tag": "B"}]},
                                       {"type": "series", "items": [{"type": "contact", "op": "XIO", "tag": "C"}]}]},
        {"type": "compare", "tag1": "N", "opr": ">=", "tag2": "5"},
        {"type": "raw", "text": "TRUE"}]}},
        {"condition": {"type": "series", "items": []},
         "outputs": [{"type": "coil", "tag": "Lamp"}, {"type": "timer", "instance": "T1"}]}]})",
         true);
    BranchGroupWidget* r = row(0);
    auto* a = qobject_cast<LeafElementWidget*>(r->child_widgets()[0]);
    auto* group = qobject_cast<BranchGroupWidget*>(r->child_widgets()[1]);
    auto* cmp = qobject_cast<LeafElementWidget*>(r->child_widgets()[2]);
    auto* raw = qobject_cast<LeafElementWidget*>(r->child_widgets()[3]);
    OutputsColumn col(rung(1), *ctx, &host);
    QHash<QString, Value> values;
    // Captures values by reference, so refilling the hash in each step changes what the same
    // reader returns. A tag not in the hash yields a default Value.
    const logic::ladder::LiveTagReader reader = [&values](const QString& t) { return values.value(t); };
    // Traced through the row: in step 1 B is false and C is true, so the normally closed contact
    // on C blocks and the group is dark, while 7 >= 5 holds. In step 2 B lights the group and 2 >=
    // 5 fails. In step 3 C is false, so its contact conducts, and 5 >= 5 holds at the limit. The
    // raw element is not evaluated as true even though its text is TRUE, which keeps the row false
    // in all three steps.
    const struct {
        bool a, b, c;
        int n;
        bool lamp;
        bool row, group, cmp;
    } steps[] = {
        {true, false, true, 7, true, false, false, true},   // raw keeps the row dark
        {true, true, true, 2, false, false, true, false},
        {false, false, false, 5, true, false, true, true},
    };
    for (const auto& s : steps) {
        values = {{u"A"_s, Value(s.a)}, {u"B"_s, Value(s.b)}, {u"C"_s, Value(s.c)}, {u"N"_s, Value(s.n)},
                  {u"Lamp"_s, Value(s.lamp)}};
        // One call returns the row's result and also updates the children. They are checked
        // afterwards, and elements behind a dark one must be updated too: in step 3 the group is
        // live although A before it is false.
        EXPECT_EQ(r->live_eval(reader, nullptr), s.row);
        EXPECT_EQ(a->live(), s.a);
        EXPECT_EQ(a->symbol()->live(), s.a);
        EXPECT_EQ(group->live(), s.group);
        EXPECT_EQ(cmp->live(), s.cmp);
        EXPECT_FALSE(raw->live());
        EXPECT_EQ(cmp->box()->property("live").toBool(), s.cmp);
        // The outputs are not part of the condition and are refreshed by a call of their own. The
        // coil follows its tag Lamp, not the result of the row.
        col.refresh_live(reader, nullptr);
        EXPECT_EQ(col.output_widgets()[0]->live(), s.lamp);
        EXPECT_EQ(col.output_widgets()[0]->symbol()->live(), s.lamp);
        EXPECT_FALSE(col.output_widgets()[1]->live());  // no snapshot: no instance
    }
    EXPECT_FALSE(col.output_widgets()[1]->property("live").toBool());
    EXPECT_TRUE(element_style_sheet().contains(
        style_type(col.output_widgets()[1]) +
        u"[ladder_box=\"true\"][live=\"true\"] { background:#c9f2d6; border:2px solid #16a34a; border-radius:3px; }"_s));
    // The record gives just an instance, so the function block type and the preset time in the
    // caption are defaults.
    EXPECT_EQ(col.output_widgets()[1]->label()->text(), u"TON  T1  PT=0s"_s);
}

TEST_F(RungWidget, LeafMenuInsertsBranchesAndLegs)
{
    make(R"({"rungs": [{"condition": {"type": "series", "items": [
        {"type": "contact", "tag": "A"},
        {"type": "parallel", "items": [{"type": "series", "items": [{"type": "contact", "tag": "B"}]},
                                       {"type": "series", "items": []}]}]}}]})");
    BranchGroupWidget* r = row(0);
    auto* a = qobject_cast<LeafElementWidget*>(r->child_widgets()[0]);
    QMenu top;
    a->fill_context_menu(top);
    // A sits directly in the root row, so its menu ends here, without entries for adding legs.
    EXPECT_EQ(entries(top), (QStringList{u"Delete"_s, u"-"_s, u"Insert Parallel Branch Before"_s,
                                         u"Insert Parallel Branch After"_s}));
    auto* group = qobject_cast<BranchGroupWidget*>(r->child_widgets()[1]);
    auto* leg0 = qobject_cast<BranchGroupWidget*>(group->child_widgets()[0]);
    auto* b = qobject_cast<LeafElementWidget*>(leg0->child_widgets()[0]);
    QMenu in_leg;
    b->fill_context_menu(in_leg);
    // The first four entries are the same as in the top menu, so the comparison starts after them.
    EXPECT_EQ(entries(in_leg).mid(4), (QStringList{u"-"_s, u"Add Branch Leg Above"_s, u"Add Branch Leg Below"_s}));
    // Branch before A: inserted beside it at 0, two fresh empty legs.
    action(top, u"Insert Parallel Branch Before"_s)->trigger();
    EXPECT_EQ(refreshes, 1);
    const List items = rung(0).get(u"condition").as_dict().get(u"items").as_list();
    EXPECT_EQ(dump(items[0]), uR"({"type": "parallel", "items": [{"type": "series", "items": []}, )"
                              uR"({"type": "series", "items": []}]})"_s);
    // The two new legs look alike but must be separate records; with one shared record, an element
    // added to one leg would appear in the other as well.
    EXPECT_FALSE(items[0].as_dict().get(u"items").as_list()[0].same_object(
        items[0].as_dict().get(u"items").as_list()[1]));
    // Leg below B's leg (group now at 2 in the records; the widgets are the old build).
    action(in_leg, u"Add Branch Leg Below"_s)->trigger();
    // Inserting before A moved the group from index 1 to 2 while the widgets still date from
    // before. The action has to reach its group all the same, and the new leg lands at 1, right
    // below B's leg at 0.
    const List legs = items[2].as_dict().get(u"items").as_list();
    ASSERT_EQ(legs.size(), 3);
    EXPECT_EQ(dump(legs[1]), uR"({"type": "series", "items": []})"_s);
}

TEST_F(RungWidget, DeletingTheLastLegRemovesTheGroup)
{
    make(R"({"rungs": [{"condition": {"type": "series", "items": [
        {"type": "contact", "tag": "A"},
        {"type": "parallel", "items": [{"type": "series", "items": []}]},
        {"type": "contact", "tag": "C"}]}}]})");
    BranchGroupWidget* r = row(0);
    // The group has a single leg, so deleting that leg leaves it empty. An empty group must not
    // stay in the series.
    auto* group = qobject_cast<BranchGroupWidget*>(r->child_widgets()[1]);
    auto* leg = qobject_cast<BranchGroupWidget*>(group->child_widgets()[0]);
    QMenu menu;
    ASSERT_TRUE(leg->fill_context_menu(menu));
    EXPECT_EQ(entries(menu), (QStringList{u"Add Branch Leg Above"_s, u"Add Branch Leg Below"_s, u"-"_s,
                                          u"Delete Branch"_s}));
    QMenu none;
    // The return value says whether the widget has a menu to offer. The root row and the group
    // itself have none; their legs do.
    EXPECT_FALSE(r->fill_context_menu(none));
    EXPECT_FALSE(group->fill_context_menu(none));
    action(menu, u"Delete Branch"_s)->trigger();
    EXPECT_EQ(dump(rung(0).get(u"condition")), uR"({"type": "series", "items": [{"type": "contact", "tag": "A"}, )"
                                                uR"({"type": "contact", "tag": "C"}]})"_s);
    // Removing the leg and then the emptied group counts as one edit with one refresh.
    EXPECT_EQ(refreshes, 1);
}

// Drops by child centres, moves with the same-list correction, moves between
// rungs, and a refused move from another canvas; the drag runner delivers the
// drop from inside the source's move handler.
TEST_F(RungWidget, DropsAndMoves)
{
    const char* three = R"({"rungs": [
        {"condition": {"type": "series", "items": [{"type": "contact", "tag": "A"}, {"type": "contact", "tag": "B"},
                                                   {"type": "contact", "tag": "C"}]}, "outputs": []},
        {"condition": {"type": "series", "items": [{"type": "contact", "op": "OSR", "tag": "D", "instance": "E1",
                                                    "extra": [1]}]},
         "outputs": [{"type": "coil", "tag": "Y1"}, {"type": "coil", "tag": "Y2"}]}]})";
    // Joins the tags of rung r's condition, so a whole arrangement can be compared as one string.
    // An empty series gives an empty string.
    const auto tags = [this](int r) {
        QStringList out;
        for (const Value& v : rung(r).get(u"condition").as_dict().get(u"items").as_list())
            out << str(v, u"tag");
        return out.join(u',');
    };
    // Drop at x into `target` while the drag runs.
    struct Drop {
        // Shared between the test and the drag runner, which captures it by reference: the test
        // sets target and x before the drag, and the runner writes accepted during it.
        QWidget* target = nullptr;
        double x = 0;
        bool accepted = false;
    } drop;
    // Stands in for the real drag loop, which would wait for the mouse. It runs inside the
    // source's mouse move handler, so the drop can change the records before that handler has
    // returned.
    set_element_drag_runner([&drop](QWidget*, const QString& text, const QPixmap&, Qt::DropAction action) {
        // The source must already be registered at this point, because the drop target looks it up
        // to find the record that is being moved.
        ASSERT_TRUE(element_drag_source().has_value());
        auto* mime = new QMimeData;
        mime->setText(text);
        QDragEnterEvent enter(QPoint(int(drop.x), 5), action, mime, Qt::LeftButton, Qt::NoModifier);
        enter.setAccepted(false);  // as Qt delivers it
        QApplication::sendEvent(drop.target, &enter);
        // Follows Qt's order: a target that refuses the enter event gets no drop, and accepted
        // keeps the value the test gave it.
        if (enter.isAccepted()) {
            QDropEvent ev(QPointF(drop.x, 5), action, mime, Qt::LeftButton, Qt::NoModifier);
            ev.setAccepted(false);
            QApplication::sendEvent(drop.target, &ev);
            drop.accepted = ev.isAccepted();
        }
        delete mime;
    });
    const auto drag = [](QWidget* source) {
        // The press comes first because the move needs a starting point; it also selects the
        // element. The move carries the left button in its buttons state, and its distance is 4 +
        // 3 = 7 px.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(source, &press);
        QMouseEvent move(QEvent::MouseMove, QPointF(9, 8), QPointF(9, 8), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(source, &move);  // 7 px: the drag starts
    };
    // A slot counts positions before the moved element is taken out. Moving A (index 0) to slot 2
    // removes it first, so the slot drops to 1 and the result is B,A,C. Slot 1 becomes 0 in the
    // same way and leaves A where it was. C (index 2) to slot 0 needs no correction, since it is
    // taken from behind the target, and neither does a move between rungs, where the two lists
    // differ.
    const struct {
        const char* what;
        int from_rung, from_index, to_rung;
        int to_slot;  // drop left of this child's centre (-1: right of all)
        const char* rung0;
        const char* rung1;
    } cases[] = {
        {"A between B and C", 0, 0, 0, 2, "B,A,C", "D"},
        {"C before A", 0, 2, 0, 0, "C,A,B", "D"},
        {"A onto itself", 0, 0, 0, 0, "A,B,C", "D"},
        {"A on its right half", 0, 0, 0, 1, "A,B,C", "D"},
        {"A to the end", 0, 0, 0, -1, "B,C,A", "D"},
        {"D into the first rung", 1, 0, 0, 1, "A,D,B,C", ""},
    };
    for (const auto& c : cases) {
        make(three);
        rows.clear();
        // The widgets of the previous case would otherwise stay in the host on top of the new
        // ones. They are gathered into a list first, so deleting them does not disturb the search.
        for (QWidget* w : host.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            delete w;
        BranchGroupWidget* r0 = row(0);
        BranchGroupWidget* r1 = row(1);
        // Must come before the drop position is computed: the child centres used below are valid
        // after the layout has run.
        show_all();
        BranchGroupWidget* to = c.to_rung == 0 ? r0 : r1;
        drop.target = to;
        // One pixel left of a child's centre selects the slot before that child. The right edge
        // lies past the last centre and selects the slot after it.
        drop.x = c.to_slot < 0 ? to->width() - 1.0
                               : to->child_widgets()[std::size_t(c.to_slot)]->geometry().center().x() - 1.0;
        QWidget* source = (c.from_rung == 0 ? r0 : r1)->child_widgets()[std::size_t(c.from_index)];
        drag(source);
        EXPECT_TRUE(drop.accepted) << c.what;
        EXPECT_EQ(tags(0), QString::fromUtf8(c.rung0)) << c.what;
        EXPECT_EQ(tags(1), QString::fromUtf8(c.rung1)) << c.what;
        // The registered source is cleared when the drag ends; one left behind could be taken for
        // the source of a later drop.
        EXPECT_FALSE(element_drag_source().has_value());
    }
    // The moved record travels whole.
    EXPECT_EQ(dump(rung(0).get(u"condition").as_dict().get(u"items").as_list()[1]),
              uR"({"type": "contact", "op": "OSR", "tag": "D", "instance": "E1", "extra": [1]})"_s);

    // Outputs move by vertical centres within their column.
    make(three);
    rows.clear();
    for (QWidget* w : host.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        delete w;
    auto* col = new OutputsColumn(rung(1), *ctx, &host);
    col->resize(120, 120);
    host.show();
    QApplication::processEvents();
    // The top edge is above the first coil's centre and gives slot 0. The bottom edge is below
    // both centres and gives 2, the slot after the last.
    EXPECT_EQ(col->drop_index(0), 0);
    EXPECT_EQ(col->drop_index(119), 2);

    // A second canvas over the same records refuses the move.
    make(three);
    rows.clear();
    for (QWidget* w : host.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        delete w;
    BranchGroupWidget* src_row = row(0);
    RecordingPrompter other_prompter;
    // Built over the very same routine, so the records cannot be the reason for refusing. What
    // differs is the context that the drag source and the target row belong to.
    Ctx other(routine, Ctx::Canvas{[this] { ++refreshes; }, {}, {}, {}}, List(), AddTagsFn(), other_prompter, nullptr);
    auto* foreign = new BranchGroupWidget(rung(1).get(u"condition").as_dict(), rungs(), 1, other, true, &host);
    rows.push_back(foreign);
    show_all();
    drop = Drop{foreign, 1.0, false};
    // Reset here so that the count covers the drag alone.
    refreshes = 0;
    drag(src_row->child_widgets()[0]);
    EXPECT_FALSE(drop.accepted);
    EXPECT_EQ(tags(0), u"A,B,C"_s);
    EXPECT_EQ(tags(1), u"D"_s);
    // Only the click's selection refreshed.
    EXPECT_EQ(refreshes, 1);
    // The runner is global and refers to the local variable drop. It has to be removed before this
    // test returns, or a later drag would write to an object that no longer exists.
    set_element_drag_runner({});
}

TEST_F(RungWidget, PaletteDrops)
{
    make(R"({"rungs": [{"condition": {"type": "series", "items": [
        {"type": "contact", "tag": "A"},
        {"type": "parallel", "items": [{"type": "series", "items": []}, {"type": "series", "items": []}]}]},
        "outputs": []}]})");
    BranchGroupWidget* r = row(0);
    show_all();
    // Returns whether the drag was accepted on entry, which is not the same as whether anything
    // was inserted.
    const auto send = [](QWidget* target, const QString& text, double x) {
        QMimeData mime;
        mime.setText(text);
        QDragEnterEvent enter(QPoint(int(x), 3), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        enter.setAccepted(false);  // as Qt delivers it
        // To the widget itself: a refused drag would otherwise go on to
        // the enclosing row, as Qt offers it.
        static_cast<QObject*>(target)->event(&enter);
        if (!enter.isAccepted())
            return false;
        // Handed over through QObject because event() is public there and protected in QWidget.
        // The drop goes to the same widget that accepted the enter event.
        QDropEvent ev(QPointF(x, 3), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        static_cast<QObject*>(target)->event(&ev);
        return true;
    };
    auto* group = qobject_cast<BranchGroupWidget*>(r->child_widgets()[1]);
    // The group's frame takes only BRANCH: one more empty leg at the bottom.
    EXPECT_FALSE(send(group, u"ladder_element:XIC"_s, 0));
    EXPECT_TRUE(send(group, u"ladder_element:BRANCH"_s, 0));
    // Refers to the live list, so the size checks further down see later insertions without
    // fetching it again. The group is at index 1 until the last drop puts another one before it.
    const List items = rung(0).get(u"condition").as_dict().get(u"items").as_list();
    EXPECT_EQ(items[1].as_dict().get(u"items").as_list().size(), 3);
    // The row refuses outputs, output moves and unknown text.
    EXPECT_FALSE(send(r, u"ladder_element:OTE"_s, 0));
    EXPECT_FALSE(send(r, u"ladder_move_element:outputs"_s, 0));
    EXPECT_FALSE(send(r, u"hello"_s, 0));
    // A cancelled contact editor inserts nothing.
    prompter.answer(RecordingPrompter::DialogAction([](QDialog* d) {
        d->reject();
        return d->result();
    }));
    // Zeroed so that the two row drops that follow are counted without the leg added to the group
    // above.
    refreshes = 0;
    // The palette text is accepted, hence true, although the editor it opens is rejected. The list
    // must then be unchanged and no refresh requested.
    EXPECT_TRUE(send(r, u"ladder_element:XIO"_s, 0));
    EXPECT_EQ(items.size(), 2);
    EXPECT_EQ(refreshes, 0);
    // BRANCH on the row: inserted at the drop position without a dialog.
    EXPECT_TRUE(send(r, u"ladder_element:BRANCH"_s, 0));
    EXPECT_EQ(items.size(), 3);
    // At x = 0 the drop lies left of every child's centre, so the new group goes in at index 0 and
    // the old one moves to 2.
    EXPECT_EQ(str(items[0], u"type"), u"parallel"_s);
    EXPECT_EQ(refreshes, 1);
    // No drops at all in the live view.
    make(R"({"rungs": [{"condition": {"type": "series", "items": []}}]})", true);
    BranchGroupWidget* ro = row(0);
    // XIC would be accepted by an editable row, so the refusal here comes from the read-only
    // context.
    EXPECT_FALSE(send(ro, u"ladder_element:XIC"_s, 0));
}

}  // namespace
}  // namespace hmi::widgets::ladder
