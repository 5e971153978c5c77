#include "core/json.h"
#include "project/widget_records.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace hmi {
namespace {

// A type whose table adds nothing to the common keys.
QStringView common_only_type()
{
    for (const QStringView name : widget_type_names()) {
        if (widget_type_keys(name).empty())
            return name;
    }
    return {};
}

TEST(WidgetRecords, DefaultRecordHoldsTheCommonKeysInOrderWithANewId)
{
    const QStringView type = common_only_type();
    ASSERT_FALSE(type.isEmpty());
    Dict a = default_widget_record(type);
    EXPECT_EQ(a.size(), WIDGET_COMMON_KEY_COUNT);
    const QString id = a.get(u"widget_id").as_string();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(id).hasMatch()) << id.toStdString();
    EXPECT_NE(default_widget_record(type).get(u"widget_id"), a.get(u"widget_id"));

    a.set(QStringLiteral("widget_id"), QStringLiteral("ID"));
    EXPECT_EQ(json_dump(Value(a), -1),
              QByteArray(R"({"type": ")" + type.toUtf8() + R"(", "widget_id": "ID", "group_id": "", "x": 0, "y": 0, "w": 120, )"
                         R"("h": 80, "tag_name": "", "tag_min": 0.0, "tag_max": 100.0, "label": "Widget", )"
                         R"("font_family": "Tahoma", "font_size": 10, "font_bold": false, "font_italic": false, )"
                         R"("text_color": "#1e2d4a", "visibility_enabled": true, "visibility_tag": "", )"
                         R"("visibility_invert": false, "rotation": 0.0, "allowed_groups": [], )"
                         R"("auth_mode": "Hidden"})"));

    // Two records never share the default list.
    const Dict b = default_widget_record(type);
    b.get(u"allowed_groups").as_list().append(QStringLiteral("Ops"));
    EXPECT_TRUE(default_widget_record(u"Gauge").get(u"allowed_groups").as_list().empty());
}

TEST(WidgetRecords, TypeNamesAreExactAndInRegistryOrder)
{
    const auto names = widget_type_names();
    ASSERT_EQ(names.size(), 35u);
    EXPECT_EQ(names.front(), u"NumericDisplay");
    EXPECT_EQ(names[25], u"RulerWidget");
    EXPECT_EQ(names.back(), u"TwinChartsWidget");
    EXPECT_TRUE(is_widget_type(u"PIDSymbolWidget"));
    EXPECT_FALSE(is_widget_type(u"numericdisplay"));
    EXPECT_FALSE(is_widget_type(u"HMIWidget"));
    EXPECT_FALSE(is_widget_type(u""));
    EXPECT_TRUE(widget_type_keys(u"NoSuchWidget").empty());
    EXPECT_EQ(auth_modes(), (QStringList{"Hidden", "Read-only"}));
}

}  // namespace
}  // namespace hmi
