// The window's side of tag routing: its canvas and tag browser receive the
// session's values, the widgets' write signals reach the single write path
// once per press, writes that did not go through show on the status bar,
// and the shutdown tag reaches the window's power action.
#include "window_fixture.h"

#include "runtime/tag_router.h"
#include "widgets/base/canvas_tag_sink.h"

#include <QStatusBar>

namespace hmi::test {
namespace {

// A writing widget as the operator widgets declare it.
class WritingWidget : public widgets::HMIWidget {
    Q_OBJECT

public:
    QSet<QString> all_tags() const override { return {tag_name}; }
    void receive_tag(const QString& name, const Value& value) override { received.emplace_back(name, value); }
    std::vector<std::pair<QString, Value>> received;

signals:
    void write_tag(const QString& tag, const hmi::Value& value);
};

class RoutingTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        w_ = make_window();
        w_->_doc().set(u"tags", Value(List{
                                    Value(Dict{{"name", Value("Speed")}, {"data_type", Value("INT")}}),
                                    Value(Dict{{"name", Value("Memo")}, {"data_type", Value("INT")}, {"internal", Value(true)}}),
                                }));
        w_->session().tags_changed();
        widget_ = new WritingWidget;
        widget_->tag_name = QStringLiteral("Memo");
        w_->_canvas->add_widget(widget_);
        w_->session().router().mark_relevant(QStringList{QStringLiteral("Memo")});
    }

    std::unique_ptr<MainWindow> w_;
    WritingWidget* widget_ = nullptr;
};

TEST_F(RoutingTest, WidgetWritesReachTheWritePathOncePerPress)
{
    w_->_routing->connect_write_signals();
    w_->_routing->connect_write_signals();  // a second wiring changes nothing
    emit widget_->write_tag(QStringLiteral("Memo"), Value(7.0));
    EXPECT_EQ(w_->session().tag_cache().value(QStringLiteral("Memo")), Value(7));
    // The write is shown on the canvas at once, once.
    ASSERT_EQ(widget_->received.size(), 1u);
    EXPECT_EQ(widget_->received[0].second, Value(7));

    w_->_on_disconnect();  // unwires the screen
    emit widget_->write_tag(QStringLiteral("Memo"), Value(8));
    EXPECT_EQ(w_->session().tag_cache().value(QStringLiteral("Memo")), Value(7));
}

TEST_F(RoutingTest, WritesThatDidNotGoThroughAreShown)
{
    w_->_routing->write(QStringLiteral("Speed"), Value(70000));
    EXPECT_EQ(w_->statusBar()->currentMessage(),
              QStringLiteral("Write to 'Speed' refused: 70000 is out of range for INT (-32768..32767)."));
    w_->_routing->write(QStringLiteral("Speed"), Value(5));
    EXPECT_EQ(w_->statusBar()->currentMessage(), QStringLiteral("Write to 'Speed' not sent: no PLC is connected."));
    // An internal tag needs no driver: nothing to report.
    w_->statusBar()->clearMessage();
    w_->_routing->write(QStringLiteral("Memo"), Value(1));
    EXPECT_TRUE(w_->statusBar()->currentMessage().isEmpty());
}

TEST_F(RoutingTest, ReceivedAndCachedValuesReachTheCanvas)
{
    w_->_routing->receive(QStringLiteral("Memo"), Value(3));
    ASSERT_EQ(widget_->received.size(), 1u);
    // A canvas just loaded gets the cached values, without running anything again.
    widget_->received.clear();
    widgets::CanvasTagSink sink(*w_->_canvas);
    w_->session()._push_cached_tag_values(sink, w_->_canvas->all_tags());
    ASSERT_EQ(widget_->received.size(), 1u);
    EXPECT_EQ(widget_->received[0], std::make_pair(QStringLiteral("Memo"), Value(3)));
    // System tags arrive through the same path.
    w_->session()._push_system_tags();
    EXPECT_EQ(w_->session().tag_cache().value(QStringLiteral("System.CurrentUser")), Value(QString()));
    w_->session()._on_system_data_tick();
    EXPECT_EQ(w_->session().tag_cache().value(QStringLiteral("_Always_ON")), Value(true));
}

TEST_F(RoutingTest, TheShutdownTagReachesTheWindowsPowerAction)
{
    w_->_runtime_mode = true;
    w_->_routing->write(QStringLiteral("_Shutdown_Device"), Value(1));
    EXPECT_TRUE(w_->session().shutdown_tag_fired());
    EXPECT_TRUE(w_->session().power_action_halted());
    // Not from an OPC UA client.
    auto other = make_window();
    other->_runtime_mode = true;
    other->_routing->apply_opcua_write(QStringLiteral("_Shutdown_Device"), Value(1));
    EXPECT_FALSE(other->session().shutdown_tag_fired());
}

}  // namespace
}  // namespace hmi::test

#include "main_window_routing_test.moc"
