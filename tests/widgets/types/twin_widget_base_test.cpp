// The twin widget base on a test canvas whose store lookup finds a test twin
// host: the pull rule, the reset icon's place and hit rule, the guarded and
// confirmed reset, and the two saved keys.
#include "widgets/types/twin_widget_base.h"

#include "support/fake_canvas.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

using namespace hmi;
using namespace hmi::widgets;
using hmi::widgets::test::FakeCanvas;

// Stands in for the twin service on the reset path only. The three lookups report nothing, so what
// a test sees comes from the reset call alone.
class TestHost final : public TwinHostPart {
public:
    // What the next reset call returns; false plays a host that refuses.
    bool answer = true;
    QStringList resets;  // "id label" per call
    std::optional<Dict> twin_entry(const QString&) const override { return std::nullopt; }
    bool reset_twin_baseline(const QString& widget_id, const QString& widget_label) override
    {
        // Recorded before the answer is given, so a refused call leaves an entry too. Tests can
        // thus tell "asked and refused" from "never asked".
        resets << widget_id + " " + widget_label;
        return answer;
    }
    const TwinHistory* twin_history() const override { return nullptr; }
    std::optional<Dict> twin_source(const QString&) const override { return std::nullopt; }
    QString twin_db_path(const QString&) const override { return QString(); }
};

class TwinCanvas : public FakeCanvas {
public:
    TestHost host;
    // Set to false, the lookup yields null for the twin host type as it does for other types,
    // which gives the widget a canvas without a host.
    bool with_host = true;
    SessionPart* find_store(std::type_index type) const override
    {
        // The lookup is const but must hand out a host that can be changed. Casting const away is
        // well defined here because the tests create the canvas as a non-const object.
        return with_host && type == std::type_index(typeid(TwinHostPart)) ? const_cast<TestHost*>(&host) : nullptr;
    }
};

const KeyTable& no_keys()
{
    static const KeyTable none;
    return none;
}

// The smallest concrete twin: its overrides only count calls, so the tests observe when the base
// pulls and when it reports a completed reset. The using lines make the drag flag and the release
// handler reachable from the tests.
class TestTwin final : public TwinWidgetBase {
public:
    int pulls = 0;
    int resets_seen = 0;
    explicit TestTwin(QWidget* parent = nullptr) : TwinWidgetBase(no_keys(), parent)
    {
        widget_id = QStringLiteral("0123456789abcdef0123456789abcdef");
        widget_label = QStringLiteral("Pump A");
        // The icon's expected place follows from this width: 100 less a 16 px icon and a 4 px
        // margin puts its left edge at x = 80.
        resize(100, 60);
    }
    QString typeName() const override { return QStringLiteral("TestTwin"); }
    void _pull_latest() override { ++pulls; }
    void _on_baseline_reset() override { ++resets_seen; }
    using TwinWidgetBase::_dragging;
    using TwinWidgetBase::mouseReleaseEvent;
    // Runs the base's icon painting on a throwaway image. The picture is never looked at; the call
    // matters because painting is what sets the rectangle that releases are tested against.
    void paint_icon()
    {
        QImage img(width(), height(), QImage::Format_ARGB32);
        QPainter p(&img);
        _paint_reset_icon(p, width());
    }
};

// Calls the handler directly, with no press before it. The held-buttons argument is NoButton
// because Qt leaves the button just released out of that state.
void release(TestTwin* w, QPointF at, Qt::MouseButton button = Qt::LeftButton)
{
    QMouseEvent ev(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), button, Qt::NoButton, Qt::NoModifier);
    w->mouseReleaseEvent(&ev);
}

// The counter separates the pull on entry from the timer's pulls: the test runs no event loop of
// its own, so the 300 ms timer is only checked for being active. Going back to Edit adds no pull,
// hence 2 after the second entry.
TEST(DigitalTwinBase, PullsOnceOnRunEntryThenOnTheTimerAndNeverInEdit)
{
    TwinCanvas canvas;
    auto* w = canvas.add(new TestTwin);
    EXPECT_FALSE(w->refresh_timer().isActive());
    w->set_edit_mode(false);
    EXPECT_EQ(w->pulls, 1);
    EXPECT_TRUE(w->refresh_timer().isActive());
    EXPECT_EQ(w->refresh_timer().interval(), 300);
    w->set_edit_mode(true);
    EXPECT_FALSE(w->refresh_timer().isActive());
    w->set_edit_mode(false);
    EXPECT_EQ(w->pulls, 2);
    EXPECT_TRUE(w->refresh_timer().isActive());
}

TEST(DigitalTwinBase, ResetIconPlaceAndHitRule)
{
    TwinCanvas canvas;
    auto* w = canvas.add(new TestTwin);
    w->set_edit_mode(false);
    release(w, {88, 12});
    EXPECT_TRUE(canvas.prompts.calls().empty()) << "no icon painted yet";

    w->paint_icon();
    EXPECT_EQ(w->reset_icon_rect(), QRectF(80, 4, 16, 16));
    // Right position but wrong button, twice, then the left button 10 px to the left of the icon.
    // None may ask a question.
    release(w, {88, 12}, Qt::RightButton);
    release(w, {88, 12}, Qt::MiddleButton);
    release(w, {70, 12});
    EXPECT_TRUE(canvas.prompts.calls().empty());

    // A corner of the square is outside the circle but inside the hit area.
    release(w, {80.5, 4.5});
    // Asserted rather than expected, since the next lines index the first call and must not run on
    // an empty list.
    ASSERT_EQ(canvas.prompts.calls().size(), 1u);
    EXPECT_EQ(canvas.prompts.calls()[0].kind, PromptKind::Question);
    EXPECT_EQ(canvas.prompts.calls()[0].title, "Reset Baseline");
    EXPECT_EQ(canvas.prompts.calls()[0].text,
              "Reset the baseline for \"Pump A\"?\n\nPast cycle history is kept (not deleted) -- it's just excluded "
              "from the new baseline going forward.");
    EXPECT_TRUE(canvas.host.resets.empty()) << "unanswered: No";

    // A release ending a move opens nothing.
    w->_dragging = true;
    release(w, {88, 12});
    EXPECT_EQ(canvas.prompts.calls().size(), 1u);

    // Back in Edit mode: no hit area once painted, and releases are ignored before.
    w->set_edit_mode(true);
    // Released before the repaint on purpose, so that the time between the mode change and the
    // next paint is covered as well.
    release(w, {88, 12});
    w->paint_icon();
    EXPECT_TRUE(w->reset_icon_rect().isNull());
    EXPECT_EQ(canvas.prompts.calls().size(), 1u);
}

// Walks the gates in order: group membership, the operator's answer, the host's answer, and the
// presence of a host. Each step opens one more gate, and the reset hook may run only when all of
// them are open.
TEST(DigitalTwinBase, ResetRefusedDeclinedAndAccepted)
{
    TwinCanvas canvas;
    auto* w = canvas.add(new TestTwin);
    w->set_edit_mode(false);
    w->paint_icon();

    canvas.operator_login.set_security_enabled(true);
    canvas.operator_login.log_in("op", "Operators");
    // The operator belongs to "Operators" only, so this list shuts them out. The single prompt is
    // then a warning, and the confirming question is not reached.
    w->reset_baseline_groups = List{Value("Engineers")};
    release(w, {88, 12});
    ASSERT_EQ(canvas.prompts.calls().size(), 1u);
    EXPECT_EQ(canvas.prompts.calls()[0].kind, PromptKind::Warning);
    EXPECT_EQ(canvas.prompts.calls()[0].text,
              "You're not authorized to reset this widget's baseline.\n"
              "Ask an authorized user, or adjust it from the Properties panel in Dev Tool.");
    EXPECT_TRUE(canvas.host.resets.empty());

    w->reset_baseline_groups = List{Value("Operators")};
    canvas.prompts.answer(QMessageBox::No);
    release(w, {88, 12});
    EXPECT_TRUE(canvas.host.resets.empty());

    canvas.host.answer = false;
    canvas.prompts.answer(QMessageBox::Yes);
    release(w, {88, 12});
    // Exactly one entry: the refused and declined attempts above never got as far as the host,
    // while this one did.
    EXPECT_EQ(canvas.host.resets, QStringList{"0123456789abcdef0123456789abcdef Pump A"});
    EXPECT_EQ(w->resets_seen, 0) << "the host refused";

    canvas.host.answer = true;
    canvas.prompts.answer(QMessageBox::Yes);
    release(w, {88, 12});
    EXPECT_EQ(w->resets_seen, 1);

    // Without a host the flow ends quietly after the question.
    canvas.with_host = false;
    // The question is still asked and answered Yes, but with no host to carry out the reset the
    // hook count stays at 1.
    canvas.prompts.answer(QMessageBox::Yes);
    release(w, {88, 12});
    EXPECT_EQ(w->resets_seen, 1);
    EXPECT_TRUE(canvas.prompts.mismatches().isEmpty());
}

TEST(DigitalTwinBase, SavedKeysAreCopies)
{
    TestTwin w;
    Dict rec = w.to_dict();
    // Loading an empty record must leave both values empty, and saving afterwards must still write
    // both keys.
    w.from_dict(Dict{});
    EXPECT_EQ(w.db_path, QString());
    EXPECT_EQ(w.reset_baseline_groups.size(), 0);
    rec = w.to_dict();
    EXPECT_EQ(rec.get(u"db_path"), Value(QString()));
    ASSERT_TRUE(rec.get(u"reset_baseline_groups").is_list());

    Dict in;
    in.set("db_path", Value("twins/a.db"));
    List groups{Value("Engineers")};
    in.set("reset_baseline_groups", Value(groups));
    w.from_dict(in);
    // Changes the caller's list after loading; the widget must still hold one group.
    groups.append(Value("Operators"));
    EXPECT_EQ(w.reset_baseline_groups.size(), 1);
    const Dict out = w.to_dict();
    // The same check in the other direction: changing the widget after saving must not reach into
    // the record already handed out.
    w.reset_baseline_groups.append(Value("Guests"));
    EXPECT_EQ(out.get(u"reset_baseline_groups").as_list().size(), 1);
    EXPECT_EQ(out.get(u"db_path"), Value("twins/a.db"));
    const QStringList keys = out.keys();
    // The order of keys is part of the saved form: the groups come directly after the path and
    // close the record.
    EXPECT_EQ(keys.indexOf("reset_baseline_groups"), keys.indexOf("db_path") + 1);
    EXPECT_EQ(keys.last(), "reset_baseline_groups");
}

}  // namespace
