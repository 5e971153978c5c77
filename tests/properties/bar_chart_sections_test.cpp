// The bar chart's sections: building writes nothing, the axis rows (an
// orientation not offered stays as read), and the bar rows (colours, the
// remove button's state, edits reaching the right bar after a removal), and
// the General tag as the first bar's.
#include "panel_fixture.h"

#include "core/json.h"
#include "widgets/types/bar_chart.h"

#include <QComboBox>
#include <QDoubleSpinBox>

namespace hmi::test {
namespace {

using widgets::BarChartWidget;

class BarSectionsTest : public PanelTest {
protected:
    BarChartWidget* make()
    {
        auto* c = new BarChartWidget;
        adopt(c, {100, 100});
        return c;
    }
    QList<QPushButton*> removes() const
    {
        QList<QPushButton*> out;
        for (QPushButton* b : group(QStringLiteral("Bars"))->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("\u00d7") && !b->property("deleting").toBool())
                out << b;
        return out;
    }
    QList<QLineEdit*> edits(const QString& placeholder) const
    {
        QList<QLineEdit*> out;
        for (QLineEdit* e : group(QStringLiteral("Bars"))->findChildren<QLineEdit*>())
            if (e->placeholderText() == placeholder)
                out << e;
        return out;
    }
};

TEST_F(BarSectionsTest, GroupsAxisRowsAndBuildingWritesNothing)
{
    BarChartWidget* c = make();
    c->orientation = QStringLiteral("vertical");
    const QByteArray before = json_dump(Value(c->to_dict()), -1);
    show(c);
    const QStringList titles = group_titles();
    ASSERT_GE(titles.size(), 2);
    EXPECT_EQ(titles.mid(titles.size() - 2), (QStringList{"Value Axis", "Bars"}));
    EXPECT_EQ(row_labels(group(QStringLiteral("Value Axis"))), (QStringList{"Orientation:", "Min:", "Max:", "Show:"}));
    EXPECT_EQ(json_dump(Value(c->to_dict()), -1), before);
    EXPECT_EQ(changes, 0);
    auto* orient = field<QComboBox>(QStringLiteral("Value Axis"), QStringLiteral("Orientation:"));
    ASSERT_NE(orient, nullptr);
    EXPECT_EQ(orient->currentText(), QStringLiteral("Vertical"));
    EXPECT_EQ(c->orientation, QStringLiteral("vertical"));
    orient->setCurrentText(QStringLiteral("Horizontal"));
    EXPECT_EQ(c->orientation, QStringLiteral("Horizontal"));

    // No bound between the limits.
    field<QDoubleSpinBox>(QStringLiteral("Value Axis"), QStringLiteral("Min:"))->setValue(150.0);
    EXPECT_EQ(c->value_min, Value(150.0));
    EXPECT_EQ(c->value_max, Value(100.0));
}

TEST_F(BarSectionsTest, BarRowsAddRemoveAndEdit)
{
    BarChartWidget* c = make();
    show(c);
    ASSERT_EQ(removes().size(), 1);
    EXPECT_FALSE(removes().first()->isEnabled());
    EXPECT_EQ(edits(QStringLiteral("bar label")).size(), 1);
    for (int i = 0; i < 2; ++i) {
        button(QStringLiteral("Bars"), QStringLiteral("+ Add Bar"))->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ASSERT_EQ(c->bars.size(), 3u);
    EXPECT_EQ(c->bars[1].color, QStringLiteral("#e53935"));
    EXPECT_EQ(c->bars[2].color, QStringLiteral("#43a047"));
    ASSERT_EQ(removes().size(), 3);
    EXPECT_TRUE(removes()[0]->isEnabled());

    type_and_finish(edits(QStringLiteral("tag name"))[1], QStringLiteral("Level"));
    type_and_finish(edits(QStringLiteral("bar label"))[1], QStringLiteral("Tank 2"));
    EXPECT_EQ(c->bars[1].tag_name, QStringLiteral("Level"));
    EXPECT_EQ(c->bars[1].label, QStringLiteral("Tank 2"));
    EXPECT_TRUE(c->all_tags().contains(QStringLiteral("Level")));

    // Removing the first bar moves the second into the first row, whose
    // remove button then removes index 0 and its edits reach that bar.
    removes()[0]->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(c->bars.size(), 2u);
    EXPECT_EQ(c->bars[0].tag_name, QStringLiteral("Level"));
    EXPECT_EQ(c->tag_name, QStringLiteral("Level"));
    EXPECT_EQ(edits(QStringLiteral("tag name"))[0]->text(), QStringLiteral("Level"));
    type_and_finish(edits(QStringLiteral("tag name"))[0], QStringLiteral("Flow"));
    EXPECT_EQ(c->bars[0].tag_name, QStringLiteral("Flow"));
    EXPECT_EQ(c->tag_name, QStringLiteral("Flow"));
    removes()[0]->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(removes().size(), 1);
    EXPECT_FALSE(removes().first()->isEnabled());
}

TEST_F(BarSectionsTest, TheGeneralTagAndTheFirstBarRowAreOneTag)
{
    BarChartWidget* c = make();
    c->add_bar();
    show(c);
    auto* general = field<QLineEdit>(QStringLiteral("General"), QStringLiteral("Tag:"));
    ASSERT_NE(general, nullptr);

    // The General row binds the first bar: its row shows it, the bar takes
    // the tag's values, and the record keeps it.
    type_and_finish(general, QStringLiteral("Level"));
    EXPECT_EQ(edits(QStringLiteral("tag name"))[0]->text(), QStringLiteral("Level"));
    EXPECT_EQ(edits(QStringLiteral("tag name"))[1]->text(), QString());
    EXPECT_EQ(c->all_tags(), QSet<QString>{QStringLiteral("Level")});
    c->receive_tag(QStringLiteral("Level"), Value(42.5));
    EXPECT_EQ(c->bars[0]._value, 42.5);
    const Dict d = c->to_dict();
    EXPECT_EQ(d.get(u"bars").as_list()[0].as_dict().get(u"tag_name"), Value("Level"));
    EXPECT_EQ(d.get(u"tag_name"), Value("Level"));

    // The first bar's row shows in the General row once the form is rebuilt.
    type_and_finish(edits(QStringLiteral("tag name"))[0], QStringLiteral("Flow"));
    EXPECT_EQ(c->tag_name, QStringLiteral("Flow"));
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(field<QLineEdit>(QStringLiteral("General"), QStringLiteral("Tag:"))->text(), QStringLiteral("Flow"));
}

}  // namespace
}  // namespace hmi::test
