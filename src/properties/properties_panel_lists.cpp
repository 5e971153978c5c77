// Value-list row editors: one row per record of a list that maps a tag value
// to a colour or a text (gauge zones, background ranges, label colours and
// messages, grid cell colours).
//
// Every edit runs inside the edit path and lands in the record at the row's
// index, which equals the record's position until the list's rows are built
// again (after every add and remove). A row that has been retired (its list
// or the whole form rebuilt) writes nothing, also when a colour dialog it
// opened closes after that.
#include "properties/properties_panel.h"

#include "properties/property_style.h"
#include "properties/value_list_rows.h"
#include "properties/widget_record_access.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

namespace hmi {

using widgets::HMIWidget;

namespace {

constexpr QStringView DEFAULT_ROW_COLOR = u"#fff3b0";

Dict entry_at(const List& list, int idx)
{
    if (idx < 0 || idx >= list.size())
        return Dict();
    const Value& v = list.at(idx);
    return v.is_dict() ? v.as_dict() : Dict();
}

// What the handlers of one row share.
struct RowState {
    QPointer<PropertiesPanel> panel;
    PropertiesPanel::ListRef list;
    int idx = 0;
    std::function<void()> apply;  // re-renders the list's owner
    QPointer<QWidget> row;

    bool usable() const { return panel && is_live(row) && list.alive(); }

    // Sets one key of the row's record, inside one edit.
    void write(const QString& key, const Value& value, const std::function<void()>& then = {}) const
    {
        panel->_apply(
            [list = list, i = idx, key, value, apply = apply, then] {
                if (!list.alive())
                    return;
                List l = list.read();
                if (i >= l.size())
                    return;
                // An entry that is no record becomes one holding what the
                // user entered.
                if (!l.at(i).is_dict())
                    l.at(i) = Dict();
                l.at(i).as_dict().set(key, value);
                list.write(l);
                if (apply)
                    apply();
                if (then)
                    then();
            },
            EditKind::ListRow);
    }
};

using State = std::shared_ptr<RowState>;

QWidget* start_row(const State& s, QHBoxLayout*& layout)
{
    auto* row = new QWidget;
    layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    s->row = row;
    return row;
}

// A line edit of one text key, committed when editing finishes.
QLineEdit* key_edit(const State& s, const Dict& record, const QString& key, const QString& placeholder)
{
    auto* e = s->panel->_styled_edit(record.get(key, QString()));
    e->setPlaceholderText(placeholder);
    QObject::connect(e, &QLineEdit::editingFinished, s->panel.data(), [s, e, key] {
        if (s->usable())
            s->write(key, e->text());
    });
    return e;
}

QPushButton* swatch(const State& s, const Dict& record)
{
    auto* b = new QPushButton;
    b->setFixedSize(24, 24);
    b->setStyleSheet(row_swatch_style(value_text(record.get(u"color", DEFAULT_ROW_COLOR))));
    QObject::connect(b, &QPushButton::clicked, s->panel.data(), [s, b] {
        if (!s->usable())
            return;
        const QPointer<QPushButton> guard(b);
        // The colour at the moment of the click.
        const Dict now = entry_at(s->list.read(), s->idx);
        const QColor c = s->panel->_get_color(value_text(now.get(u"color", DEFAULT_ROW_COLOR)));
        if (!c.isValid() || !s->usable() || !is_live(guard))
            return;
        const QString name = c.name();
        s->write(QStringLiteral("color"), name, [guard, name] {
            if (guard)
                guard->setStyleSheet(row_swatch_style(name));
        });
    });
    return b;
}

QCheckBox* blink_box(const State& s, const Dict& record, const std::function<void()>& after)
{
    auto* box = new QCheckBox(QStringLiteral("Blink"));
    box->setChecked(record.get(u"blink", false).truthy());
    box->setToolTip(QStringLiteral(
        "Flash on/off while this zone is matched (e.g. a high-high\nalarm) instead of staying steady lit."));
    QObject::connect(box, &QCheckBox::toggled, s->panel.data(), [s, after](bool on) {
        if (s->usable())
            s->write(QStringLiteral("blink"), on, after);
    });
    return box;
}

// `keep` records always stay: the button is enabled only while the list
// holds more, and refuses below that even when clicked.
QPushButton* remove_button(const State& s, const std::function<void()>& refresh_fn, int keep = 0)
{
    auto* b = new QPushButton(QStringLiteral("\u00d7"));
    b->setFixedWidth(22);
    b->setStyleSheet(QLatin1StringView(REMOVE_BUTTON_SS));
    if (keep > 0)
        b->setEnabled(s->list.read().size() > keep);
    QObject::connect(b, &QPushButton::clicked, s->panel.data(), [s, refresh_fn, keep] {
        if (!s->usable())
            return;
        s->panel->_apply(
            [s, refresh_fn, keep] {
                if (!s->list.alive())
                    return;
                List l = s->list.read();
                if (l.size() <= keep)
                    return;
                if (s->idx < l.size())
                    l.remove_at(s->idx);
                s->list.write(l);
                refresh_fn();
                if (s->apply)
                    s->apply();
            },
            EditKind::ListAddRemove);
    });
    return b;
}

State row_state(PropertiesPanel* panel, PropertiesPanel::ListRef list, int idx, std::function<void()> apply)
{
    auto s = std::make_shared<RowState>();
    s->panel = panel;
    s->list = std::move(list);
    s->idx = idx;
    s->apply = std::move(apply);
    return s;
}

}  // namespace

PropertiesPanel::ListRef PropertiesPanel::record_list(HMIWidget* w, const QString& key, const List& def)
{
    return record_list(std::make_shared<QPointer<HMIWidget>>(w), key, def);
}

PropertiesPanel::ListRef PropertiesPanel::record_list(const Target& target, const QString& key, const List& def)
{
    ListRef ref;
    ref.read = [target, key, def] {
        HMIWidget* w = *target;
        if (!w)
            return List();
        const Value v = record_value(*w, key, def.deep_copy());
        return v.is_list() ? v.as_list() : List();
    };
    ref.write = [target, key](const List& list) {
        if (HMIWidget* w = *target)
            set_record_value(*w, key, list);
    };
    ref.alive = [target] { return !target->isNull(); };
    return ref;
}

QWidget* PropertiesPanel::_build_color_map_row(const ListRef& list, int idx, const std::function<void()>& refresh_fn,
                                               const std::function<void()>& apply_fn)
{
    const State s = row_state(this, list, idx, apply_fn);
    const Dict record = entry_at(list.read(), idx);
    QHBoxLayout* h = nullptr;
    QWidget* row = start_row(s, h);
    h->addWidget(key_edit(s, record, QStringLiteral("value"), QStringLiteral("value")), 1);
    h->addWidget(swatch(s, record));
    h->addWidget(remove_button(s, refresh_fn));
    return row;
}

namespace {

// A row of the widget's own list `key`; every edit of it ends with the
// widget's hook.
std::pair<State, Dict> widget_row(PropertiesPanel* panel, HMIWidget* w, const QString& key, int idx, const char* hook)
{
    const QPointer<HMIWidget> wp(w);
    const PropertiesPanel::ListRef list = PropertiesPanel::record_list(w, key);
    State s = row_state(panel, list, idx, [wp, hook] {
        if (wp)
            call_hook(*wp, hook);
    });
    return {std::move(s), entry_at(list.read(), idx)};
}

}  // namespace

QWidget* PropertiesPanel::_build_bg_range_row(HMIWidget* w, int idx, const std::function<void()>& refresh_fn)
{
    const QPointer<HMIWidget> wp(w);
    const auto [s, record] = widget_row(this, w, QStringLiteral("color_map"), idx, "_apply_bg_color()");
    QHBoxLayout* h = nullptr;
    QWidget* row = start_row(s, h);
    h->addWidget(key_edit(s, record, QStringLiteral("min"), QStringLiteral("min")), 1);
    auto* dash = new QLabel(QStringLiteral("\u2013"));
    dash->setStyleSheet(QLatin1StringView(DASH_SS));
    h->addWidget(dash);
    h->addWidget(key_edit(s, record, QStringLiteral("max"), QStringLiteral("max")), 1);
    h->addWidget(swatch(s, record));
    h->addWidget(blink_box(s, record, [wp] {
        if (wp)
            call_hook(*wp, "_sync_blink_timer()");
    }));
    h->addWidget(remove_button(s, refresh_fn));
    return row;
}

QWidget* PropertiesPanel::_build_message_map_row(HMIWidget* w, int idx, const std::function<void()>& refresh_fn)
{
    const QPointer<HMIWidget> wp(w);
    return _build_text_list_row(record_list(w, QStringLiteral("message_map")), idx, refresh_fn,
                                [wp] {
                                    if (wp)
                                        call_hook(*wp, "refresh_labels()");
                                },
                                {{QStringLiteral("value"), QStringLiteral("value"), 60},
                                 {QStringLiteral("message"), QStringLiteral("message")}});
}

QWidget* PropertiesPanel::_build_text_list_row(const ListRef& list, int idx, const std::function<void()>& refresh_fn,
                                               const std::function<void()>& apply_fn, const QList<RowField>& fields,
                                               int keep)
{
    const State s = row_state(this, list, idx, apply_fn);
    const Dict record = entry_at(list.read(), idx);
    QHBoxLayout* h = nullptr;
    QWidget* row = start_row(s, h);
    for (const RowField& f : fields) {
        QLineEdit* e = key_edit(s, record, f.key, f.placeholder);
        if (f.fixed_width > 0) {
            e->setFixedWidth(f.fixed_width);
            h->addWidget(e);
        } else {
            h->addWidget(e, 1);
        }
    }
    h->addWidget(remove_button(s, refresh_fn, keep));
    return row;
}

}  // namespace hmi
