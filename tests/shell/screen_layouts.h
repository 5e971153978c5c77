// Screen and master layouts of labelled StaticLabels for the screen tests:
// each widget's label says where it belongs, so a layout that lands in the
// wrong record shows in its labels.
#pragma once

#include "core/record.h"
#include "core/value.h"
#include "widgets/base/hmi_widget.h"

#include <QList>
#include <QStringList>

namespace hmi::test {

// One StaticLabel per text, side by side.
inline Dict labels_layout(const QStringList& labels)
{
    List widgets;
    int x = 100;
    for (const QString& label : labels) {
        widgets.append(Dict{{QStringLiteral("type"), QStringLiteral("StaticLabel")},
                            {QStringLiteral("x"), x},
                            {QStringLiteral("y"), 100},
                            {QStringLiteral("w"), 80},
                            {QStringLiteral("h"), 30},
                            {QStringLiteral("label"), label}});
        x += 100;
    }
    return Dict{{QStringLiteral("widgets"), widgets}};
}

// The labels of a stored layout, in stacking order.
inline QStringList labels_of(const Value& layout)
{
    QStringList out;
    for (const Value& w : list_of(layout, u"widgets"))
        out.append(str(w, u"label"));
    return out;
}

// The labels of a canvas layer, in stacking order.
inline QStringList labels_on(const QList<widgets::HMIWidget*>& layer)
{
    QStringList out;
    for (const widgets::HMIWidget* w : layer)
        out.append(str(Value(w->to_dict()), u"label"));
    return out;
}

}  // namespace hmi::test
