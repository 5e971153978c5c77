/*
 * Checks the rules that turn a connection tab's values into a driver request, without creating a
 * widget. A tab maps to a driver type and back, and the tab also decides which keys the request
 * holds and in what order. Tags pass through two rules: one picks those a reopened dialog may
 * offer, the other puts the PLC name before them without doubling it. Saved numbers go through a
 * strict integer reader that gives nothing when the value is not whole.
 */
#include "features/main_connection/core/connection_request.h"

#include "core/record.h"

#include <gtest/gtest.h>

namespace {

using namespace hmi;
using namespace hmi::main_connection;

// A null instance leaves the key out, while an empty string stores it empty. The prefix rule is
// tested with the second form.
Dict tag(const QString& name, const QString& address, const QString& instance = QString())
{
    Dict t{{QStringLiteral("name"), name},
           {QStringLiteral("data_type"), QStringLiteral("INT")},
           {QStringLiteral("plc_address"), address}};
    if (!instance.isNull())
        t.set(QStringLiteral("udt_instance"), instance);
    return t;
}

TEST(ConnectionRequest, RequestKeysInOrderPerTab)
{
    const struct {
        ConnectionTab tab;
        QStringList keys;
    } cases[] = {
        {ConnectionTab::AbPlc, {"host", "slot", "imported_tags", "imported_file_path", "plc_name", "udt_defs"}},
        {ConnectionTab::Siemens, {"host", "rack", "slot", "imported_tags", "imported_file_path", "plc_name"}},
        {ConnectionTab::Mitsubishi, {"host", "port", "series", "imported_tags", "imported_file_path", "plc_name"}},
        {ConnectionTab::SoftPlc, {"imported_tags", "imported_file_path", "plc_name", "udt_defs"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(driver_type_of(c.tab).toStdString());
        EXPECT_EQ(tab_of(driver_type_of(c.tab)), c.tab);
        // All fields are filled for each tab, so the key list shows that the tab picks the keys,
        // not the values present.
        TabValues v;
        v.host = QStringLiteral("  10.0.0.5 ");
        v.file_path = QStringLiteral(" /x/labels.xml ");
        v.plc_name = QStringLiteral(" PLC1 ");
        v.slot = 2;
        v.rack = 1;
        v.port = 5007;
        v.series = QStringLiteral("Q / L (3E)");
        const Dict r = build_request(c.tab, v);
        EXPECT_EQ(r.keys(), c.keys);
        EXPECT_EQ(str(Value(r), u"plc_name"), "PLC1");
        EXPECT_EQ(str(Value(r), u"imported_file_path"), "/x/labels.xml");
        // The Soft-PLC request has no host, so this check applies to the other three.
        if (r.contains(u"host")) {
            EXPECT_EQ(str(Value(r), u"host"), "10.0.0.5");
        }
    }
    // The simulator is a driver type without a tab of its own.
    EXPECT_EQ(tab_of("simulator"), std::nullopt);
}

// The colon is part of the prefix match. With PLC1, "PLC1:Level" counts as prefixed, but "PLC10:X"
// does not.
TEST(ConnectionRequest, PrefixRule)
{
    const Dict plain = tag("Motor1", "Motor1", "Motor1");
    const Dict no_instance = tag("Speed", "D100", "");
    const Dict already = tag("PLC1:Level", "D200", "PLC1:Tank");
    const List tags{plain, no_instance, already};

    // An empty PLC name adds nothing, yet the result is a new list around the same records.
    const List same = prefixed_tags(tags, QString());
    ASSERT_EQ(same.size(), 3);
    EXPECT_FALSE(same.same_object(tags));
    EXPECT_TRUE(same[0].same_object(Value(plain)));  // the records themselves

    const List out = prefixed_tags(tags, QStringLiteral("PLC1"));
    EXPECT_EQ(str(out[0], u"name"), "PLC1:Motor1");
    EXPECT_EQ(str(out[0], u"udt_instance"), "PLC1:Motor1");
    // The address is what the PLC knows the tag by, so it must stay without the prefix.
    EXPECT_EQ(str(out[0], u"plc_address"), "Motor1");
    EXPECT_EQ(out[0].as_dict().keys(), plain.keys());
    // An empty instance stays empty and does not become "PLC1:".
    EXPECT_EQ(str(out[1], u"udt_instance"), "");
    // A reopened dialog's tags carry the prefix already: not twice.
    EXPECT_EQ(str(out[2], u"name"), "PLC1:Level");
    EXPECT_EQ(str(out[2], u"udt_instance"), "PLC1:Tank");
    // The inputs are untouched.
    EXPECT_EQ(str(Value(plain), u"name"), "Motor1");
    // Another PLC's prefix is no prefix of this one.
    EXPECT_EQ(str(prefixed_tags(List{tag("PLC10:X", "D1")}, "PLC1")[0], u"name"), "PLC1:PLC10:X");
}

TEST(ConnectionRequest, PrefillOffersTheMainDriversTagsOnly)
{
    Dict device_tag = tag("Dev:Speed", "HR:40001");
    device_tag.set(QStringLiteral("device_id"), QStringLiteral("dev_1"));
    Dict internal = tag("Counter", "");
    internal.set(QStringLiteral("internal"), true);
    Dict not_internal = tag("Simple", "D2");
    // The flag's value counts, not its presence: a tag with internal set to false is still
    // offered.
    not_internal.set(QStringLiteral("internal"), false);
    const List known{tag("sim:sine:0:100:10", ""), tag("SIM:ramp", ""), tag("Level", "D1"), device_tag, internal,
                     not_internal};
    const List offered = prefill_tags(known);
    // Of six tags, the two simulator ones go whatever their case, then the device tag and the
    // internal one. Two remain in their old order.
    ASSERT_EQ(offered.size(), 2);
    EXPECT_EQ(str(offered[0], u"name"), "Level");
    EXPECT_EQ(str(offered[1], u"name"), "Simple");
}

TEST(ConnectionRequest, SavedIntegers)
{
    EXPECT_EQ(saved_integer(Value(3)), 3);
    // A whole floating-point number is accepted, but 2.5 is refused instead of being rounded.
    EXPECT_EQ(saved_integer(Value(4.0)), 4);
    EXPECT_EQ(saved_integer(Value(QStringLiteral(" 7 "))), 7);
    EXPECT_EQ(saved_integer(Value(2.5)), std::nullopt);
    EXPECT_EQ(saved_integer(Value(QStringLiteral("abc"))), std::nullopt);
    EXPECT_EQ(saved_integer(Value()), std::nullopt);
}

}  // namespace
