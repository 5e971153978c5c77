// The sections of the static graphics widgets: "Shape", "Image" with
// "Tag-Driven Images", and "P&ID Symbol". Rows read the widget's record and
// write inside the panel's edit path, so every change a user makes reaches
// the other selected widgets of the type like any other edit. Picking a
// picture file is the image widget's own operation (its dialog, its undo
// step), reached through its invokable methods.
#include "properties/builtin_sections.h"

#include "project/graphics_widget_records.h"
#include "properties/properties_panel.h"
#include "properties/property_style.h"
#include "properties/section_registry.h"
#include "properties/widget_record_access.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>

namespace hmi {

using widgets::HMIWidget;

namespace {

constexpr char CLEAR_SS[] = "background:#fde8e8; color:#c53030; border:1px solid #f4b8b8; border-radius:3px; "
                            "padding:1px 6px; font-size:9pt;";
constexpr char REMOVE_SS[] =
    "background:#fde8e8; color:#c53030; border:1px solid #f4b8b8; border-radius:3px; font-weight:bold;";
constexpr char ADD_SS[] = "background:#dce8f8; color:#2563ab; border:1px solid #c8d0e0; border-radius:3px; "
                          "padding:3px 8px; font-size:9pt;";
constexpr char FILE_LABEL_SS[] = "color:#1e2d4a; font-size:9pt;";

// A whole number a spin box can show: the stored number within the range,
// the default for anything else.
int shown_int(const Value& v, int def, int mn, int mx)
{
    double d = v.is_number() ? v.to_double().value_or(def) : def;
    if (std::isnan(d))
        d = def;
    return int(std::lround(std::clamp(d, double(mn), double(mx))));
}

// A combo box of texts showing the stored one; a text that is no item shows
// the first item and stays stored. Separators never match. The change
// handler is connected only after, so building writes nothing. Made in
// `parent`, the widget of the form it goes into.
QComboBox* text_combo(PropertiesPanel& panel, QWidget* parent, HMIWidget* w, const QString& key,
                      const QStringList& items, int separator_at = -1)
{
    QComboBox* c = panel._styled_combo(items, parent);
    if (separator_at >= 0)
        c->insertSeparator(separator_at);
    const Value stored = record_value(*w, key);
    int current = -1;
    for (int i = 0; i < c->count() && current < 0; ++i) {
        if (i != separator_at && stored.is_string() && c->itemText(i) == stored.as_string())
            current = i;
    }
    c->setCurrentIndex(current < 0 ? 0 : current);
    QObject::connect(c, &QComboBox::currentTextChanged, &panel,
                     [set = panel._key_setter(w, key)](const QString& text) { set(text); });
    return c;
}

// ------------------------------------------------------------------ Shape

// A colour button and an "α:" opacity box on one row.
void color_alpha_row(PropertiesPanel& panel, QFormLayout* g, HMIWidget* w, const QString& label,
                     const QString& color_key, const QString& alpha_key, int alpha_def)
{
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    h->addWidget(panel._color_button(w, color_key), 1);
    auto* alpha_label = new QLabel(QStringLiteral("\u03b1:"));
    alpha_label->setStyleSheet(QStringLiteral("font-size:8pt; color:#6680aa;"));
    h->addWidget(alpha_label);
    QSpinBox* alpha = panel._ispin(shown_int(record_value(*w, alpha_key), alpha_def, 0, 255), 0, 255);
    alpha->setFixedWidth(60);
    QObject::connect(alpha, &QSpinBox::valueChanged, &panel,
                     [set = panel._key_setter(w, alpha_key)](int v) { set(v); });
    h->addWidget(alpha);
    g->addRow(label, row);
}

void build_shape_section(PropertiesPanel& panel, QFormLayout* form, HMIWidget* w)
{
    QFormLayout* g = panel._add_group(form, QStringLiteral("Shape"));
    g->addRow(QStringLiteral("Type:"), text_combo(panel, g->parentWidget(), w, QStringLiteral("shape_type"),
                                                 shape_types(), int(shape_types_2d().size())));
    g->addRow(QStringLiteral("Direction:"), text_combo(panel, g->parentWidget(), w, QStringLiteral("line_dir"), line_dirs()));
    color_alpha_row(panel, g, w, QStringLiteral("Fill:"), QStringLiteral("fill_color"), QStringLiteral("fill_alpha"),
                    200);
    color_alpha_row(panel, g, w, QStringLiteral("Border:"), QStringLiteral("border_color"),
                    QStringLiteral("border_alpha"), 255);
    panel._int_row(g, QStringLiteral("Border width:"), w, QStringLiteral("border_width"), 2, 0, 20);
}

// ------------------------------------------------------------------ Image

QString file_label_text(const Value& name)
{
    const QString text = value_text(name);
    return text.isEmpty() ? QStringLiteral("No image selected") : text;
}

QLabel* file_label(PropertiesPanel& panel, const Value& name)
{
    QLabel* l = panel._hint_label(file_label_text(name));
    l->setStyleSheet(QLatin1StringView(FILE_LABEL_SS));
    return l;
}

QPushButton* styled_button(const QString& text, const char* sheet)
{
    auto* b = new QPushButton(text);
    b->setStyleSheet(QLatin1StringView(sheet));
    return b;
}

QWidget* hbox_row(std::initializer_list<std::pair<QWidget*, int>> items)
{
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    for (const auto& [item, stretch] : items)
        h->addWidget(item, stretch);
    return row;
}

// One of the image widget's own operations, as one edit of the panel.
void image_op(PropertiesPanel& panel, HMIWidget* w, const char* method, EditKind kind = EditKind::Field,
              std::optional<int> index = std::nullopt)
{
    panel._apply_to(
        w,
        [method, index](HMIWidget& t) {
            if (index)
                QMetaObject::invokeMethod(&t, method, Q_ARG(int, *index));
            else
                QMetaObject::invokeMethod(&t, method);
        },
        kind);
}

// The state at `index` of the widget's record, or an empty record.
Dict state_at(const HMIWidget& w, int index)
{
    const Value states = record_value(w, u"states");
    if (!states.is_list() || index < 0 || index >= states.as_list().size())
        return Dict();
    const Value s = states.as_list()[index];
    return s.is_dict() ? s.as_dict() : Dict();
}

QWidget* image_state_row(PropertiesPanel& panel, HMIWidget* w, int index, const std::function<void()>& refresh)
{
    const Dict state = state_at(*w, index);
    auto* row = new PropertyTile;
    auto* v = new QVBoxLayout(row);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(3);

    QLineEdit* trigger = panel._styled_edit(state.get(u"trigger", QString()));
    trigger->setPlaceholderText(QStringLiteral("trigger value"));
    QObject::connect(trigger, &QLineEdit::editingFinished, &panel, [&panel, wp = QPointer<HMIWidget>(w), trigger, index] {
        // The text as typed, blanks included.
        const QString text = trigger->text();
        panel._apply_to(
            wp,
            [index, text](HMIWidget& t) {
                const Value states = record_value(t, u"states");
                if (!states.is_list() || index >= states.as_list().size())
                    return;
                List list = states.as_list().deep_copy();
                if (!list[index].is_dict())
                    return;
                list[index].as_dict().set(QStringLiteral("trigger"), text);
                set_record_value(t, QStringLiteral("states"), list);
            },
            EditKind::ListRow);
    });
    QPushButton* remove = styled_button(QStringLiteral("\u00d7"), REMOVE_SS);
    remove->setFixedWidth(22);
    QObject::connect(remove, &QPushButton::clicked, &panel, [&panel, wp = QPointer<HMIWidget>(w), index, refresh] {
        image_op(panel, wp, "remove_state", EditKind::ListAddRemove, index);
        refresh();
    });
    v->addWidget(hbox_row({{trigger, 1}, {remove, 0}}));

    QLabel* name = file_label(panel, state.get(u"image_name", QString()));
    QPushButton* browse = styled_button(QStringLiteral("Browse\u2026"), BROWSE_SS);
    QObject::connect(browse, &QPushButton::clicked, &panel, [&panel, wp = QPointer<HMIWidget>(w), index, name] {
        image_op(panel, wp, "browse_state_image", EditKind::ListRow, index);
        if (wp)
            name->setText(file_label_text(state_at(*wp, index).get(u"image_name", QString())));
    });
    QPushButton* clear = styled_button(QStringLiteral("Clear"), CLEAR_SS);
    QObject::connect(clear, &QPushButton::clicked, &panel, [&panel, wp = QPointer<HMIWidget>(w), index, name] {
        image_op(panel, wp, "clear_state_image", EditKind::ListRow, index);
        name->setText(file_label_text(QString()));
    });
    v->addWidget(hbox_row({{name, 1}, {browse, 0}, {clear, 0}}));
    return row;
}

void build_image_section(PropertiesPanel& panel, QFormLayout* form, HMIWidget* w)
{
    QFormLayout* g = panel._add_group(form, QStringLiteral("Image"));
    QLabel* name = file_label(panel, record_value(*w, u"image_name"));
    g->addRow(QStringLiteral("Default:"), name);
    g->addRow(QString(), panel._hint_label(QStringLiteral(
                             "Shown when the Tag (General section above) is blank, or its\nvalue doesn't match any "
                             "state below.")));
    QPushButton* browse = styled_button(QStringLiteral("Browse\u2026"), BROWSE_SS);
    QObject::connect(browse, &QPushButton::clicked, &panel, [&panel, wp = QPointer<HMIWidget>(w), name] {
        image_op(panel, wp, "browse_image");
        if (wp)
            name->setText(file_label_text(record_value(*wp, u"image_name")));
    });
    QPushButton* clear = styled_button(QStringLiteral("Clear"), CLEAR_SS);
    QObject::connect(clear, &QPushButton::clicked, &panel, [&panel, wp = QPointer<HMIWidget>(w), name] {
        image_op(panel, wp, "clear_image");
        name->setText(file_label_text(QString()));
    });
    g->addRow(QString(), hbox_row({{browse, 0}, {clear, 0}}));
    g->addRow(QStringLiteral("Scale mode:"), text_combo(panel, g->parentWidget(), w, QStringLiteral("scale_mode"),
                                                  scale_modes()));

    QFormLayout* states = panel._add_group(form, QStringLiteral("Tag-Driven Images"));
    states->addRow(panel._hint_label(
        QStringLiteral("Each state shows its own image whenever the Tag's value matches\nits trigger. First match wins.")));
    auto* container = new QWidget;
    auto* vbox = new QVBoxLayout(container);
    vbox->setContentsMargins(0, 0, 0, 0);
    vbox->setSpacing(6);
    states->addRow(container);

    // Rows keep their index, so adding or removing a state rebuilds them all;
    // the old rows go at the next return to the event loop (a removal runs
    // inside one of their buttons).
    auto refresh = std::make_shared<std::function<void()>>();
    *refresh = [&panel, wp = QPointer<HMIWidget>(w), vp = QPointer<QVBoxLayout>(vbox),
                weak = std::weak_ptr<std::function<void()>>(refresh)] {
        if (!wp || !vp)
            return;
        while (QLayoutItem* item = vp->takeAt(0)) {
            if (QWidget* old = item->widget())
                old->deleteLater();
            delete item;
        }
        const auto self = weak.lock();
        const Value list = record_value(*wp, u"states");
        const int n = list.is_list() ? int(list.as_list().size()) : 0;
        for (int i = 0; i < n; ++i)
            vp->addWidget(image_state_row(panel, wp, i, [self] {
                if (self)
                    (*self)();
            }));
    };
    // The buttons hold the rebuild; it holds itself only weakly.
    (*refresh)();

    QPushButton* add = styled_button(QStringLiteral("+ Add Image State"), ADD_SS);
    add->setToolTip(QStringLiteral("Add another image, shown when the Tag equals its own trigger value."));
    QObject::connect(add, &QPushButton::clicked, &panel, [&panel, wp = QPointer<HMIWidget>(w), refresh] {
        image_op(panel, wp, "add_state", EditKind::ListAddRemove);
        (*refresh)();
    });
    states->addRow(add);
}

// ------------------------------------------------------------- P&ID Symbol

// The label a symbol change leaves: the chosen instrument's suggestion while
// the label is empty or still one of the suggestions, else as it stands.
QString suggested_label(const QString& label, const QString& symbol)
{
    const std::optional<QString> suggestion = bubble_default_tag(symbol);
    if (!suggestion)
        return label;
    const auto& map = bubble_default_tags();
    const bool untouched = label.isEmpty() || std::any_of(map.begin(), map.end(), [&](const auto& entry) {
                               return entry.second == label;
                           });
    return untouched ? *suggestion : label;
}

void build_pid_symbol_section(PropertiesPanel& panel, QFormLayout* form, HMIWidget* w)
{
    QFormLayout* g = panel._add_group(form, QStringLiteral("P&ID Symbol"));
    QComboBox* symbol = panel._styled_combo(pid_symbols(), g->parentWidget());
    const Value stored = record_value(*w, u"symbol_type");
    const int at = stored.is_string() ? int(pid_symbols().indexOf(stored.as_string())) : -1;
    symbol->setCurrentIndex(std::max(at, 0));
    QObject::connect(symbol, &QComboBox::currentTextChanged, &panel,
                     [&panel, wp = QPointer<HMIWidget>(w)](const QString& v) {
                         panel._apply_to(wp, [v](HMIWidget& t) {
                             t.widget_label = suggested_label(t.widget_label, v);
                             set_record_value(t, QStringLiteral("symbol_type"), v);
                         });
                         // The General group shows the label that may just have
                         // changed. The combo that fired goes with the old form,
                         // so the rebuild waits until its signal is done.
                         QTimer::singleShot(0, &panel, [&panel] { panel.refresh(); });
                     });
    g->addRow(QStringLiteral("Symbol:"), symbol);
    g->addRow(panel._hint_label(
        QStringLiteral("The Label above is drawn as the equipment/instrument tag, e.g.\n\"P-101\" for equipment, or the "
                       "tag text inside an instrument\nbubble \u2014 PT/LT/FT/TT/PG-101 are suggested automatically.")));
    panel._color_row(g, QStringLiteral("Line color:"), w, QStringLiteral("line_color"), QString());
    panel._color_row(g, QStringLiteral("Fill color:"), w, QStringLiteral("fill_color"), QString());
    panel._int_row(g, QStringLiteral("Line width:"), w, QStringLiteral("line_width"), 2, 1, 12);
}

}  // namespace

void add_graphics_sections(SectionRegistry& registry)
{
    registry.add(QStringLiteral("ShapeWidget"), build_shape_section);
    registry.add(QStringLiteral("ImageWidget"), build_image_section);
    registry.add(QStringLiteral("PIDSymbolWidget"), build_pid_symbol_section);
}

}  // namespace hmi
