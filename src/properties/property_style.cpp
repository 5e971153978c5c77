#include "properties/property_style.h"

#include "widgets/base/sheet_color.h"

#include <QVariant>
#include <QWidget>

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

namespace {

constexpr char LOOK_PROPERTY[] = "tornelo_look";

const char* look_name(Look look)
{
    switch (look) {
    case Look::Edit:
        return "edit";
    case Look::Spin:
        return "spin";
    case Look::Group:
        return "group";
    case Look::Hint:
        return "hint";
    case Look::Browse:
        return "browse";
    }
    return "";
}

// `[tornelo_look="name"]`.
QString is_look(Look look)
{
    return QStringLiteral("[%1=\"%2\"]").arg(QLatin1StringView(LOOK_PROPERTY), QLatin1StringView(look_name(look)));
}

QString rule(const QString& selectors, const char* declarations)
{
    return selectors + QStringLiteral(" { ") + QLatin1StringView(declarations) + QStringLiteral(" }\n");
}

}  // namespace

void set_look(QWidget* w, Look look)
{
    w->setProperty(LOOK_PROPERTY, QLatin1StringView(look_name(look)));
}

QString form_style_sheet()
{
    const QString edit = is_look(Look::Edit);
    const QString spin = QStringLiteral("QAbstractSpinBox") + is_look(Look::Spin);
    const QString group = QStringLiteral("QGroupBox") + is_look(Look::Group);
    const QString tile = QStringLiteral("hmi--PropertyTile");
    // A sheet without selectors styles its widget and all its children; a
    // sheet with selectors only the widgets they name, among them and their
    // children. Later rules win over earlier ones of the same weight, so a
    // tile comes first and the parts on it follow.
    QString sheet;
    sheet += rule(tile + QStringLiteral(", ") + tile + QStringLiteral(" *"), TILE_SS);
    sheet += rule(QStringLiteral("QLineEdit") + edit + QStringLiteral(", QComboBox") + edit + QStringLiteral(", QComboBox *"),
                  EDIT_SS);
    sheet += rule(spin, EDIT_SS);
    sheet += rule(spin + QStringLiteral("::up-button, ") + spin + QStringLiteral("::down-button"),
                  SPIN_BUTTON_SS);
    sheet += rule(group + QStringLiteral(", ") + group + QStringLiteral(" QGroupBox"),
                  GRP_SS);
    sheet += rule(group + QStringLiteral("::title, ") + group + QStringLiteral(" QGroupBox::title"),
                  GRP_TITLE_SS);
    sheet += rule(QStringLiteral("QLabel") + is_look(Look::Hint), HINT_SS);
    sheet += rule(QStringLiteral("QPushButton") + is_look(Look::Browse), BROWSE_SS);
    return sheet;
}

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
