#include "support/canvas_fixture.h"

#include "runtime/operator_session.h"

#include <stdexcept>

namespace hmi::widgets::test {
namespace {

struct Delivery {
    QString widget;  // its label
    QString tag;
    Value value;
    bool visible_before;  // its visibility when the value arrived
    friend bool operator==(const Delivery&, const Delivery&) = default;
};

void PrintTo(const Delivery& d, std::ostream* os)
{
    *os << d.widget.toStdString() << ":" << d.tag.toStdString() << "=" << d.value
        << (d.visible_before ? "" : " (hidden)");
}

// A widget that reads further tags and logs every value it receives.
class TagWidget : public HMIWidget {
public:
    TagWidget(const char* label, std::vector<Delivery>* log) : _log(log)
    {
        widget_label = QString::fromLatin1(label);
    }
    QSet<QString> all_tags() const override { return HMIWidget::all_tags().unite(extra); }
    void receive_tag(const QString& tag, const Value& value) override
    {
        _log->push_back({widget_label, tag, value, isVisible()});
        if (on_receive)
            on_receive();
    }

    QSet<QString> extra;
    std::function<void()> on_receive;

private:
    std::vector<Delivery>* _log;
};

class CanvasTags : public CanvasTest {
protected:
    CanvasTags() { canvas.set_edit_mode(false); }

    TagWidget* make(const char* label, const char* tag = "", const char* visibility_tag = "")
    {
        auto* w = new TagWidget(label, &log);
        w->tag_name = QString::fromLatin1(tag);
        w->visibility_tag = QString::fromLatin1(visibility_tag);
        canvas.add_widget(w);
        return w;
    }

    std::vector<Delivery> log;
};

TEST_F(CanvasTags, DeliveryOrderAcrossBothLayers)
{
    canvas.update_tag(QStringLiteral("Level"), 1);  // no widgets: an empty index is built
    EXPECT_TRUE(canvas.tag_index_built());
    EXPECT_TRUE(canvas.all_tags().isEmpty());

    TagWidget* s1 = make("s1", "Level");
    canvas.set_master_edit_mode(true);
    make("m1", "", "Level")->extra = {QStringLiteral("Level")};
    canvas.set_master_edit_mode(false);
    TagWidget* s2 = make("s2", "Other");
    s2->extra = {QStringLiteral("Level"), QStringLiteral("Speed")};
    canvas.invalidate_tag_index();

    canvas.update_tag(QStringLiteral("Level"), 42.5);
    canvas.update_tag(QStringLiteral("Nobody"), 1);
    canvas.update_tag(QStringLiteral("Speed"), 3);
    canvas.update_tag(QStringLiteral("Speed"), 3);  // no change detection
    // Screen layer in stacking order, then the master layer. m1 reads Level
    // and shows by it: listed twice, each time a value then the visibility.
    const std::vector<Delivery> expected = {
        {"s1", "Level", 42.5, true}, {"s2", "Level", 42.5, true}, {"m1", "Level", 42.5, true},
        {"m1", "Level", 42.5, true}, {"s2", "Speed", 3, true},     {"s2", "Speed", 3, true},
    };
    EXPECT_EQ(log, expected);
    EXPECT_EQ(canvas.all_tags(), (QSet<QString>{"Level", "Other", "Speed"}));

    // A visibility tag that is also a data tag: value, visibility, value,
    // visibility. The second value finds the widget hidden by the first.
    log.clear();
    canvas.update_tag(QStringLiteral("Level"), 0);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[2], (Delivery{"m1", "Level", 0, true}));
    EXPECT_EQ(log[3], (Delivery{"m1", "Level", 0, false}));
    EXPECT_NE(s1, nullptr);
}

TEST_F(CanvasTags, VisibilityOnlyWidgets)
{
    TagWidget* v = make("v", "", "Show");
    TagWidget* lower = make("lower", "", "show");
    EXPECT_TRUE(v->isVisible());
    canvas.update_tag(QStringLiteral("Show"), "off");
    EXPECT_FALSE(v->isVisible());
    EXPECT_TRUE(lower->isVisible());  // letter case counts
    canvas.update_tag(QStringLiteral("Show"), "ON");
    EXPECT_TRUE(v->isVisible());
    EXPECT_TRUE(log.empty());  // no data value for a visibility-only widget
    EXPECT_EQ(canvas.all_tags(), (QSet<QString>{"Show", "show"}));
}

TEST_F(CanvasTags, IndexFollowsInvalidation)
{
    TagWidget* w = make("w", "A");
    canvas.update_tag(QStringLiteral("A"), 1);
    w->tag_name = QStringLiteral("B");
    canvas.update_tag(QStringLiteral("B"), 2);  // a rebinding reaches it after an invalidation
    canvas.invalidate_tag_index();
    canvas.invalidate_tag_index();
    canvas.update_tag(QStringLiteral("B"), 3);
    canvas.update_tag(QStringLiteral("A"), 4);
    EXPECT_EQ(log, (std::vector<Delivery>{{"w", "A", 1, true}, {"w", "B", 3, true}}));

    // Adding and removing widgets invalidate the index themselves.
    TagWidget* late = make("late", "B");
    canvas.update_tag(QStringLiteral("B"), 5);
    canvas.remove_widget(late);
    canvas.update_tag(QStringLiteral("B"), 6);
    EXPECT_EQ(log.size(), 5u);
    EXPECT_EQ(log.back(), (Delivery{"w", "B", 6, true}));
    EXPECT_EQ(log[3].widget, QStringLiteral("late"));
}

TEST_F(CanvasTags, ARecordAppliedToAWidgetRebindsIt)
{
    // A properties edit applies the widget's record with another tag: the
    // next delivery goes by the new binding, with no call from the host.
    TagWidget* w = make("w", "Old", "ShowOld");
    canvas.update_tag(QStringLiteral("Old"), 1);
    Dict record = w->to_dict();
    record.set(QStringLiteral("tag_name"), QStringLiteral("New"));
    record.set(QStringLiteral("visibility_tag"), QStringLiteral("ShowNew"));
    w->from_dict(record);
    canvas.update_tag(QStringLiteral("Old"), 2);
    canvas.update_tag(QStringLiteral("New"), 3);
    canvas.update_tag(QStringLiteral("ShowOld"), false);
    EXPECT_TRUE(w->isVisible());
    canvas.update_tag(QStringLiteral("ShowNew"), false);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(log, (std::vector<Delivery>{{"w", "Old", 1, true}, {"w", "New", 3, true}}));
    // Code that sets a tag field directly says so.
    w->tag_name = QStringLiteral("Direct");
    w->notify_bindings_changed();
    EXPECT_FALSE(canvas.tag_index_built());
}

TEST_F(CanvasTags, VisibilityDeliveriesTouchTheWidgetOnlyWhenTheValueTurns)
{
    OperatorSession session;
    canvas.set_operator_session(&session);
    session.set_security_enabled(true);
    session.log_in(QStringLiteral("bob"), QStringLiteral("Guests"));
    TagWidget* locked = make("locked", "", "Show");
    locked->allowed_groups = List{QStringLiteral("Operators")};
    locked->auth_mode = QStringLiteral("Read-only");
    locked->_apply_runtime_visibility();
    ASSERT_TRUE(locked->auth_overlay_shown());

    // Events reaching the widget or its lock-out cover (show, hide, enable,
    // move, restack).
    struct Counter : QObject {
        int events = 0;
        bool eventFilter(QObject*, QEvent*) override
        {
            ++events;
            return false;
        }
    } counter;
    locked->installEventFilter(&counter);
    const_cast<QWidget*>(locked->auth_overlay())->installEventFilter(&counter);
    for (int i = 0; i < 5; ++i)
        canvas.update_tag(QStringLiteral("Show"), true);
    EXPECT_EQ(counter.events, 0);

    canvas.update_tag(QStringLiteral("Show"), 0);
    EXPECT_FALSE(locked->isVisible());
    canvas.update_tag(QStringLiteral("Show"), "on");
    EXPECT_TRUE(locked->isVisible());
    EXPECT_FALSE(locked->isEnabled());
    EXPECT_TRUE(locked->auth_overlay()->isVisible());
    canvas.set_operator_session(nullptr);
}

TEST_F(CanvasTags, AWidgetsErrorStopsTheDeliveryAndReachesTheCaller)
{
    TagWidget* first = make("first", "T");
    make("second", "T");
    first->on_receive = [] { throw std::runtime_error("broken widget"); };
    EXPECT_THROW(canvas.update_tag(QStringLiteral("T"), 1), std::runtime_error);
    EXPECT_EQ(log, (std::vector<Delivery>{{"first", "T", 1, true}}));
    first->on_receive = nullptr;
    canvas.update_tag(QStringLiteral("T"), 2);
    EXPECT_EQ(log.size(), 3u);
}

TEST_F(CanvasTags, WidgetsThatGoAwayDuringADelivery)
{
    TagWidget* first = make("first", "T");
    TagWidget* second = make("second", "T");
    TagWidget* third = make("third", "T");
    // The first deletes the second outright and removes the third from the
    // canvas: the second is passed over, the third (deleted later) still
    // gets the value the delivery started with.
    first->on_receive = [&] {
        delete second;
        canvas.remove_widget(third);
        canvas.update_tag(QStringLiteral("U"), 0);  // a nested rebuild
    };
    canvas.update_tag(QStringLiteral("T"), 1);
    EXPECT_EQ(log, (std::vector<Delivery>{{"first", "T", 1, true}, {"third", "T", 1, false}}));
    first->on_receive = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    log.clear();
    canvas.update_tag(QStringLiteral("T"), 2);
    EXPECT_EQ(log, (std::vector<Delivery>{{"first", "T", 2, true}}));
}

TEST_F(CanvasTags, ApplyAuthorizationAfterAUserSwitch)
{
    OperatorSession session;
    canvas.set_operator_session(&session);
    session.set_security_enabled(true);
    session.log_in(QStringLiteral("ann"), QStringLiteral("Operators"));

    TagWidget* hidden = make("hidden");
    hidden->allowed_groups = List{QStringLiteral("Operators")};
    TagWidget* locked = make("locked");
    locked->allowed_groups = List{QStringLiteral("Operators")};
    locked->auth_mode = QStringLiteral("Read-only");
    canvas.set_master_edit_mode(true);
    TagWidget* master = make("master");
    master->allowed_groups = List{QStringLiteral("Operators")};
    canvas.set_master_edit_mode(false);
    canvas.apply_authorization();
    EXPECT_TRUE(hidden->isVisible());
    EXPECT_TRUE(locked->isEnabled());
    EXPECT_TRUE(master->isVisible());

    session.log_in(QStringLiteral("bob"), QStringLiteral("Guests"));
    canvas.apply_authorization();
    EXPECT_FALSE(hidden->isVisible());
    EXPECT_TRUE(locked->isVisible());
    EXPECT_FALSE(locked->isEnabled());
    EXPECT_FALSE(master->isVisible());
    canvas.set_operator_session(nullptr);
}

}  // namespace
}  // namespace hmi::widgets::test
