// The canvas's one style sheet draws every rung as the widgets' own sheets
// did when each set its sheet in its constructor: the same canvas is drawn
// with the one sheet, then with the earlier sheets put back, in the same
// process, and the two pictures must match pixel for pixel. Editable with a rung, a
// compare box and an output box selected; read-only with live states.
#include "core/json.h"
#include "dialogs/prompter.h"
#include "widgets/ladder/ladder_canvas.h"
#include "widgets/ladder/ladder_style.h"
#include "widgets/ladder/rung_widget.h"

#include <QApplication>
#include <QGraphicsView>
#include <QHash>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace hmi::widgets::ladder {
namespace {

using namespace Qt::Literals::StringLiterals;

// The sheets the widgets once set on themselves, word for word.
void put_back_earlier_look(QWidget* content)
{
    // Declarations without a selector apply to the content widget and, through Qt's cascade, to
    // its descendants. The sheets set below on single widgets win over this one wherever both name
    // the same property.
    content->setStyleSheet(u"background:#ffffff; color:#1e2d4a;"_s);
    for (RungWidget* rw : content->findChildren<RungWidget*>()) {
        // A sheet here is fixed text made from the state at this moment, so the rung must already
        // show its selection when this runs; a later change of selection would not alter the
        // border. The type prefix keeps the border rule from being bare declarations, which Qt
        // would hand down to the widgets inside the rung as well.
        rw->setStyleSheet(rw->selected() ? style_type(rw) +
                                               u" { background:#e5edf9; border:2px solid #2563ab; border-radius:4px; }"_s
                                         : style_type(rw) + u" { background:#ffffff; border:none; }"_s);
        rw->number_label()->setStyleSheet(u"font-weight:bold; color:#2563ab;"_s);
        rw->comment_edit()->setStyleSheet(u"QLineEdit { border:none; background:transparent; color:#4a5f7a; }"
                                          u"QLineEdit:focus { border-bottom:1px solid #2563ab; }"_s);
    }
    for (BranchGroupWidget* g : content->findChildren<BranchGroupWidget*>())
        g->setStyleSheet(style_type(g) + u" { border: none; }"_s);
    for (LeafElementWidget* l : content->findChildren<LeafElementWidget*>()) {
        // A box leaf draws its frame on an inner widget, so the sheet goes on box() and not on the
        // leaf. The live and selected states are read once, as for the rungs.
        if (l->is_box()) {
            l->box()->setStyleSheet(box_style(u"QFrame"_s, l->live(), l->selected(), C_ELEM_BG));
        } else {
            l->setStyleSheet(style_type(l) + u" { border: none; background: transparent; }"_s);
        }
    }
    for (OutputElementWidget* o : content->findChildren<OutputElementWidget*>()) {
        // Unlike a leaf, an output box is itself the framed widget, so the sheet goes on the
        // output and its selector is the output's own type.
        if (o->is_box()) {
            o->setStyleSheet(box_style(style_type(o), o->live(), o->selected(), C_OUTPUT_BG));
        } else {
            o->setStyleSheet(style_type(o) + u" { border: none; background: transparent; }"_s);
        }
    }
}

// Counts the positions where the two pictures differ at all; there is no tolerance, so a colour
// that is off by one step counts as much as black against white.
int differing_pixels(const QImage& a, const QImage& b)
{
    // Pictures of different sizes cannot be compared by position, and reading b outside its bounds
    // would be invalid. The larger area is returned instead: 900x400 against 900x410 gives 369000,
    // which fails a check for 0.
    if (a.size() != b.size())
        return std::max(a.width() * a.height(), b.width() * b.height());
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

// The first rung mixes contacts, a compare, a parallel group whose last leg is empty, a block bit,
// raw text, a coil and a timer; the second has ten items in series so that it is too long for one
// row. The tests pick elements by position (item 0 a contact, item 1 the compare, output 1 the
// timer), so a reordering here must be followed there.
const char* const kRoutine = R"({"rungs": [
    {"comment": "pumps", "condition": {"type": "series", "items": [
        {"type": "contact", "op": "XIC", "tag": "Start"},
        {"type": "compare", "tag1": "Level", "opr": ">=", "tag2": "80"},
        {"type": "parallel", "items": [
            {"type": "series", "items": [{"type": "contact", "op": "XIO", "tag": "A_very_long_tag_name_to_wrap"}]},
            {"type": "series", "items": [{"type": "contact", "op": "OSR", "tag": "B", "instance": "E1"}]},
            {"type": "series", "items": []}]},
        {"type": "fb_bit", "instance": "Delay"},
        {"type": "raw", "text": "X > 1"}]},
     "outputs": [{"type": "coil", "op": "OTE", "tag": "Run"},
                 {"type": "timer", "fb_type": "TON", "instance": "Delay", "preset_ms": 200}]},
    {"comment": "", "condition": {"type": "series", "items": [
        {"type": "contact", "tag": "C1"}, {"type": "contact", "tag": "C2"}, {"type": "contact", "tag": "C3"},
        {"type": "contact", "tag": "C4"}, {"type": "contact", "tag": "C5"}, {"type": "contact", "tag": "C6"},
        {"type": "contact", "tag": "C7"}, {"type": "contact", "tag": "C8"}, {"type": "contact", "tag": "C9"},
        {"type": "compare", "tag1": "N", "opr": "=", "tag2": "'on'"}]},
     "outputs": [{"type": "counter", "fb_type": "CTU", "instance": "Cnt", "preset": 3}]}]})";

// Every tag the routine names: an element whose tag is missing is marked,
// which no earlier sheet did.
List routine_tags()
{
    List tags;
    // X comes from the raw text "X > 1". A tag added to the routine needs its name here too, or
    // its missing-tag mark would show up as a difference between the pictures.
    for (const char* name : {"Start", "Level", "A_very_long_tag_name_to_wrap", "B", "Run", "C1", "C2", "C3", "C4", "C5",
                             "C6", "C7", "C8", "C9", "N", "X"})
        tags.append(Value(Dict{{"name", Value(name)}, {"data_type", Value("BOOL")}}));
    return tags;
}

class LadderLook : public ::testing::Test {
protected:
    RecordingPrompter prompter;

    // The canvas's picture now, then with the earlier look put back.
    static std::pair<QImage, QImage> pictures(LadderCanvas& canvas)
    {
        // Two rounds of events let layout and style work finish before the grab. A read-only
        // canvas is taken as its view shows it, an editable one as its whole content widget,
        // including what is scrolled out of sight.
        const auto shot = [&canvas] {
            QApplication::processEvents();
            QApplication::processEvents();
            return canvas.read_only() ? canvas.view()->grab().toImage() : canvas.content()->grab().toImage();
        };
        // The order matters: the earlier sheets are set on the same widgets in place and are not
        // taken off here, so the current look has to be captured first.
        const QImage now = shot();
        put_back_earlier_look(canvas.content());
        return {now, shot()};
    }
};

TEST_F(LadderLook, EditableCanvasLooksAsWithTheWidgetsOwnSheets)
{
    Dict routine = json_parse(QByteArray(kRoutine)).as_dict();
    LadderCanvas canvas(routine, prompter, routine_tags());
    canvas.resize(900, 600);
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    // The wrap width is empty until the canvas has been built for its real width. Without this
    // wait the second rung might not be wrapped yet and the check below would fail.
    ASSERT_TRUE(QTest::qWaitFor([&canvas] { return canvas.built_wrap_width().has_value(); }, 5000));
    ASSERT_NE(canvas.rung_widgets()[1]->wrapped(), nullptr);  // the long rung wraps
    // These are the lists held by the routine the canvas draws, so each selection below names the
    // canvas's own records by list and index.
    const List rungs = routine.get(u"rungs").as_list();
    const List items = rungs[0].as_dict().get(u"condition").as_dict().get(u"items").as_list();
    const List outputs = rungs[0].as_dict().get(u"outputs").as_list();
    const struct {
        const char* name;
        std::optional<Selection> selection;
    } states[] = {
        {"nothing selected", std::nullopt},
        {"a rung selected", Selection{u"rung"_s, u"rungs"_s, rungs, 0}},
        {"a compare box selected", Selection{u"element"_s, u"condition"_s, items, 1}},
        {"a contact selected", Selection{u"element"_s, u"condition"_s, items, 0}},
        {"an output box selected", Selection{u"element"_s, u"outputs"_s, outputs, 1}},
    };
    for (const auto& s : states) {
        SCOPED_TRACE(s.name);
        // The selection is written straight into the context, so refresh() must carry it to the
        // widgets before the pictures are taken; put_back_earlier_look() asks the widgets, not the
        // context, what is selected.
        canvas.context().selection = s.selection;
        canvas.refresh();
        const auto [now, earlier] = pictures(canvas);
        EXPECT_EQ(differing_pixels(now, earlier), 0);
    }
}

TEST_F(LadderLook, LiveCanvasLooksAsWithTheWidgetsOwnSheets)
{
    // Level 90 meets ">= 80" and N holds the text the second rung compares with, while C1 is the
    // only one of the nine C tags with a value. The map is declared before the canvas because the
    // canvas's reader refers to it.
    QHash<QString, Value> values{{u"Start"_s, Value(true)}, {u"Level"_s, Value(90)}, {u"C1"_s, Value(true)},
                                 {u"N"_s, Value(u"on"_s)}, {u"Run"_s, Value(true)}};
    LadderCanvas canvas(json_parse(QByteArray(kRoutine)).as_dict(), prompter, routine_tags(), {}, true,
                        [&values](const QString& t) { return values.value(t); });
    canvas.resize(900, 600);
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    ASSERT_TRUE(QTest::qWaitFor([&canvas] { return canvas.built_wrap_width().has_value(); }, 5000));
    // With no snapshot the states come from the tag reader alone. The timer's state is set after
    // this call, since another live refresh would work it out afresh.
    canvas.refresh_live(nullptr);
    // Block outputs light only from a snapshot: set one by hand.
    canvas.rung_widgets()[0]->outputs_column()->output_widgets()[1]->set_live(true);
    const auto [now, earlier] = pictures(canvas);
    EXPECT_EQ(differing_pixels(now, earlier), 0);
}

}  // namespace
}  // namespace hmi::widgets::ladder
