// Project > OPC-UA Server…: the settings window's list, buttons and Save,
// and in a real main window one window per project whose Save stores the
// record, marks the project unsaved and restarts the server a client then
// reads from on loopback.
#include "features/feature_window.h"

#include "comms/opcua/opcua_client.h"
#include "comms/opcua/opcua_server.h"
#include "features/opcua_server/ui/opcua_server_dialog.h"
#include "features/opcua_server/ui/opcua_server_module.h"
#include "project/project_document.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTcpServer>

namespace hmi::test {
namespace {

using opcua_server::OpcUaServerDialog;
using opcua_server::OpcUaServerPart;

// Leaves the data_type key out altogether when no type is given, so a test can tell a tag without
// a type from a typed one.
Value tag(const char* name, const char* type = nullptr)
{
    Dict d{{"name", Value(name)}};
    if (type)
        d.set(QStringLiteral("data_type"), Value(type));
    return Value(d);
}

QStringList texts(const OpcUaServerDialog& d)
{
    QStringList out;
    for (int i = 0; i < d._list->count(); ++i)
        out << d._list->item(i)->text();
    return out;
}

// Reads the name from the row's user data, because the visible text also carries the type, as in
// "Speed  (REAL)".
QStringList checked(const OpcUaServerDialog& d)
{
    QStringList out;
    for (int i = 0; i < d._list->count(); ++i)
        if (d._list->item(i)->checkState() == Qt::Checked)
            out << d._list->item(i)->data(Qt::UserRole).toString();
    return out;
}

// Runs Save through its slot and takes the record from the signal's first argument. When nothing
// was emitted it returns an empty Dict, so the caller's checks fail instead of indexing an empty
// spy.
Dict saved_record(OpcUaServerDialog& d)
{
    QSignalSpy spy(&d, &OpcUaServerDialog::config_saved);
    d._on_save();
    EXPECT_EQ(spy.count(), 1);
    return spy.count() ? spy.at(0).at(0).value<Dict>() : Dict();
}

// Listening on port 0 lets the system pick an unused port. The listener closes when s goes out of
// scope, which releases the number for the server under test.
int free_port()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

class OpcUaServerWindowTest : public WindowTest {
protected:
    // Goes through the menu action as a user would, then fetches the window from the session's
    // part. Gives null when there is no part or its window is gone.
    static OpcUaServerDialog* open_dialog(MainWindow& w)
    {
        w._act_opcua_server->trigger();
        OpcUaServerPart* part = w.session().part<OpcUaServerPart>();
        return part ? part->dialog.data() : nullptr;
    }
};

}  // namespace

TEST(OpcUaServerDialog, ListsTheOfferedTagsAndSavesExactlyThreeKeys)
{
    // Counts how often the window asks for its tags: once, during construction.
    int source_calls = 0;
    const List offered{tag("Speed", "REAL"), tag(""), tag("NoType"), tag("Dup", "INT"), tag("Dup", "INT"),
                       Value(Dict{{"data_type", Value("BOOL")}})};
    // Each entry tests one rule: 70000 lies above the highest port 65535, "speed" differs from an
    // offered name in letter case, "Gone" is not offered, and "extra" must not survive a Save.
    const Dict config{{"enabled", Value(true)}, {"port", Value(70000)},
                      {"tags", Value(List{Value("Speed"), Value("speed"), Value("Gone"), Value("Dup")})},
                      {"extra", Value(1)}};
    OpcUaServerDialog d(config, [&] { ++source_calls; return offered; }, {});
    EXPECT_EQ(source_calls, 1);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("OPC-UA Server"));
    // Six offered records give four rows. The record that has a data_type but no name gets no row,
    // a tag without a type shows empty brackets, and a repeated name keeps both its rows.
    EXPECT_EQ(texts(d), (QStringList{"Speed  (REAL)", "NoType  ()", "Dup  (INT)", "Dup  (INT)"}));
    // Names match exactly: "speed" and "Gone" are not shown, and are dropped.
    EXPECT_EQ(checked(d), (QStringList{"Speed", "Dup", "Dup"}));
    EXPECT_TRUE(d._chk_enabled->isChecked());
    // A stored port that is no port number: the window shows the port the
    // server uses and says which setting was refused.
    EXPECT_EQ(d._spin_port->value(), 4840);
    EXPECT_FALSE(d._lbl_port_refused->isHidden());
    EXPECT_EQ(d._lbl_port_refused->text(),
              QStringLiteral("OPC-UA Server: port setting 70000 refused (a port is a whole number from 1 to 65535); "
                             "using 4840 instead."));
    const Dict saved = saved_record(d);
    EXPECT_EQ(saved.keys(), (QStringList{"enabled", "port", "tags"}));
    EXPECT_EQ(saved.get(u"enabled"), Value(true));
    EXPECT_EQ(saved.get(u"port"), Value(4840));
    // One stored "Dup" ticks both rows of that name, and Save writes one entry per ticked row, so
    // the name comes back twice.
    EXPECT_EQ(saved.get(u"tags"), Value(List{Value("Speed"), Value("Dup"), Value("Dup")}));
}

TEST(OpcUaServerDialog, PortDefaultsAndTheSelectionButtons)
{
    // These values count as no port setting, so the default 4840 appears without the refusal text
    // that 70000 gets. nullopt stands for a record that has no port key.
    const std::optional<Value> ports[] = {std::nullopt, Value(), Value(0), Value(QString(""))};
    for (const std::optional<Value>& port : ports) {
        Dict config{{"tags", Value(List())}};
        if (port)
            config.set(QStringLiteral("port"), *port);
        OpcUaServerDialog d(config, [] { return List(); }, {});
        // The streamed text names the port value of the failing round, since all rounds share this
        // line.
        EXPECT_EQ(d._spin_port->value(), 4840) << (port ? port->repr().toStdString() : "missing");
        EXPECT_TRUE(d._lbl_port_refused->isHidden());
        EXPECT_FALSE(d._chk_enabled->isChecked());
        // An empty source: Save sends an empty list.
        EXPECT_EQ(saved_record(d).get(u"tags"), Value(List()));
    }
    // "Zzz" is a soft-PLC name that is not among the offered tags, so it has no row to tick. B
    // starts out ticked from the stored record.
    OpcUaServerDialog d(Dict{{"enabled", Value(false)}, {"port", Value(4900)}, {"tags", Value(List{Value("B")})}},
                        [] { return List{tag("A"), tag("B"), tag("_Year", "INT")}; }, QSet<QString>{"A", "Zzz"});
    d._select_soft_plc_tags();
    // The button replaces the selection and does not add to it: A becomes ticked and B loses its
    // tick.
    EXPECT_EQ(checked(d), QStringList{"A"});
    d._set_all_checked(true);
    EXPECT_EQ(checked(d), (QStringList{"A", "B", "_Year"}));
    d._set_all_checked(false);
    EXPECT_TRUE(checked(d).isEmpty());
    // Row 1 is B, as the rows keep the order of the source.
    d._list->item(1)->setCheckState(Qt::Checked);
    // Disabled, the port and tags are still stored.
    const Dict saved = saved_record(d);
    EXPECT_EQ(saved.get(u"enabled"), Value(false));
    EXPECT_EQ(saved.get(u"port"), Value(4900));
    EXPECT_EQ(saved.get(u"tags"), Value(List{Value("B")}));
    // With no soft-PLC names, the button clears everything.
    OpcUaServerDialog none(Dict{{"tags", Value(List{Value("A")})}}, [] { return List{tag("A")}; }, {});
    none._select_soft_plc_tags();
    EXPECT_TRUE(checked(none).isEmpty());
    // Collects the text of every label in the window, so the checks below do not depend on which
    // label holds which sentence.
    const QStringList labels = [&] {
        QStringList l;
        for (QLabel* label : d.findChildren<QLabel*>())
            l << label->text();
        return l;
    }();
    EXPECT_TRUE(labels.join(u'|').contains(
        QStringLiteral("\"opc.tcp://<this device's IP>:<port>/tornelo/server/\" and address each tag as \"ns=2;s=<TagName>\".")));
    // The window says plainly who can reach the server and how tags appear.
    EXPECT_TRUE(labels.join(u'|').contains(QStringLiteral("listens on every network interface, without encryption or login")));
    EXPECT_TRUE(labels.join(u'|').contains(QStringLiteral("System tags and device tags are exposed read-only")));
    EXPECT_TRUE(labels.join(u'|').contains(QStringLiteral("Integer tags (DINT included) and DATE_TIME are Int64 nodes")));
}

TEST_F(OpcUaServerWindowTest, OneWindowWhoseSaveStoresTheRecordAndRestartsTheServer)
{
    ProjectDocument doc = blank_project(List());
    // Memo is an internal REAL tag with no device. It is the tag the client reads later, first as
    // 0.0 and then as the written 2.5.
    Dict memo = tag("Memo", "REAL").as_dict();
    memo.set(QStringLiteral("internal"), Value(true));
    doc.set(u"tags", Value(List{Value(memo), tag("Level", "INT")}));
    std::unique_ptr<MainWindow> w = shown_window_on(std::move(doc));
    // Must come before the Save that starts the server, so that it listens on loopback only and
    // not on every interface.
    w->session().opcua_server().set_bind_address(QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(w->_act_opcua_server->isEnabled());
    OpcUaServerDialog* d = open_dialog(*w);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(open_dialog(*w), d);  // raised, not a second one
    // Every browsable tag is offered: project tags first, then system tags.
    ASSERT_GT(d->_list->count(), 2);
    EXPECT_EQ(d->_list->item(0)->text(), QStringLiteral("Memo  (REAL)"));

    const int port = free_port();
    d->_chk_enabled->setChecked(true);
    d->_spin_port->setValue(port);
    d->_list->item(0)->setCheckState(Qt::Checked);
    // Cleared after the widgets are set, so the check after Save shows that saving itself marks
    // the project unsaved.
    w->_unsaved = false;
    QSignalSpy saves(d, &OpcUaServerDialog::config_saved);
    // Clicks the real button, found by its text, so the link from button to slot is tested too;
    // the other tests call the slot directly.
    for (QPushButton* b : d->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Save"))
            b->click();
    EXPECT_EQ(saves.count(), 1);
    EXPECT_TRUE(w->_unsaved);
    // The window's pointer clears only after events have been processed, hence the wait. From here
    // on d must not be used until open_dialog supplies a new window.
    ASSERT_TRUE(wait_until([&] { return w->session().part<OpcUaServerPart>()->dialog.isNull(); }));
    // Compares the whole record, so a further key or a stray tag would fail as well. Level was
    // never ticked and is absent.
    EXPECT_EQ(Value(w->session().document().opcua_server_config()),
              Value(Dict{{"enabled", Value(true)}, {"port", Value(port)}, {"tags", Value(List{Value("Memo")})}}));
    ASSERT_TRUE(w->session().opcua_server().is_running());

    comms::ua::ClientSettings settings;
    settings.url = QStringLiteral("opc.tcp://127.0.0.1:%1/tornelo/server/").arg(port);
    comms::ua::Client client(settings);
    client.connect();
    // A node is addressed by namespace 2 and the tag name as a string, the same "ns=2;s=<TagName>"
    // form that the window tells the user.
    const auto r = client.read(std::vector<comms::ua::ReadValueId>{
        {comms::ua::NodeId::make_string(QStringLiteral("Memo"), 2), comms::ua::ATTRIBUTE_VALUE, {}, {}}});
    EXPECT_EQ(r.at(0).value->scalar, comms::ua::Scalar(0.0));

    // An operator's write of the exposed tag reaches the node.
    w->session().write_tag(QStringLiteral("Memo"), Value(2.5));
    // The new value need not be on the node as soon as write_tag returns, so the read is repeated
    // until 2.5 arrives or the wait runs out.
    EXPECT_TRUE(wait_until([&] {
        return client.read(std::vector<comms::ua::ReadValueId>{
                   {comms::ua::NodeId::make_string(QStringLiteral("Memo"), 2), comms::ua::ATTRIBUTE_VALUE, {}, {}}})
                   .at(0)
                   .value->scalar == comms::ua::Scalar(2.5);
    }));
    // The client leaves first, because the next Save takes the server down.
    client.disconnect();

    // Saving it disabled stops the server and leaves it stopped.
    d = open_dialog(*w);
    ASSERT_NE(d, nullptr);
    d->_chk_enabled->setChecked(false);
    d->_on_save();
    // Checked without waiting: the server has to be stopped by the time Save returns.
    EXPECT_FALSE(w->session().opcua_server().is_running());
    EXPECT_EQ(w->session().document().opcua_server_config().get(u"enabled"), Value(false));
}

TEST_F(OpcUaServerWindowTest, SoftPlcTagNamesFollowTheMainConnection)
{
    ProjectDocument doc = blank_project(List());
    doc.set(u"tags", Value(List{tag("Memo"), Value(Dict{{"name", Value("Level")}, {"device_id", Value("dev_1")}})}));
    std::unique_ptr<MainWindow> w = shown_window_on(std::move(doc));
    // Makes sure the blank project is not a soft PLC already, so the names found below come from
    // the connection set next.
    EXPECT_TRUE(w->session().document().plc_connection().empty() ||
                str(Value(w->session().document().plc_connection()), u"driver_type") != u"soft_plc");
    w->session().document().set(u"plc_connection", Value(Dict{{"driver_type", Value("soft_plc")}}));
    OpcUaServerDialog* d = open_dialog(*w);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->_soft_plc_tag_names, QSet<QString>{"Memo"});
    // The window has to be closed and gone before the connection changes. Otherwise open_dialog
    // would raise the existing one, which still holds the names from its own opening.
    d->reject();
    ASSERT_TRUE(wait_until([&] { return w->session().part<OpcUaServerPart>()->dialog.isNull(); }));
    w->session().document().set(u"plc_connection", Value(Dict{{"driver_type", Value("modbus_tcp")}}));
    d = open_dialog(*w);
    ASSERT_NE(d, nullptr);
    // The tags are unchanged; the new driver type alone empties the set, which shows that the
    // names are worked out afresh at each opening.
    EXPECT_TRUE(d->_soft_plc_tag_names.isEmpty());
}

}  // namespace hmi::test
