#include "properties/property_style.h"

#include "widgets/base/sheet_color.h"

namespace hmi {

namespace {

// A colour reaches a style sheet only as the name of the colour it parses
// to, so a colour text from a record cannot add style-sheet rules; a text
// that is no colour leaves the background out.
QString background(const QString& color)
{
    const QString decl = widgets::sheet_decl(u"background:", Value(color));
    return decl.isEmpty() ? decl : decl + QLatin1Char(' ');
}

}  // namespace

QString color_button_style(const QString& color)
{
    return background(color) + QStringLiteral("border:1px solid #c8d0e0;");
}

QString color_swatch_style(const QString& color)
{
    return background(color) + QStringLiteral("border:1px solid #c8d0e0; height:22px;");
}

QString row_swatch_style(const QString& color)
{
    return background(color) + QStringLiteral("border:1px solid #c8d0e0; border-radius:3px;");
}

}  // namespace hmi
