// The section of the multi-state lamp: "Lamp States", one panel per lamp
// (colour swatch, title, remove) with one row per trigger condition (trigger,
// Blink, remove) and the lamp's own "+ Add State", then "+ Add Lamp".
//
// The lamps are read from the widget's record and written back to it, all
// its lamp forms at once, inside one edit; entries of a stored list that are
// no records are passed over as the widget passes them over. Panels and rows
// reach their lamp and condition by index: every add and remove builds all
// panels again, so an index always names the entry it was built for, and a
// panel that has been replaced never acts again.
#include "properties/builtin_sections.h"

#include "project/display_widget_records.h"
#include "properties/properties_panel.h"
#include "properties/property_style.h"
#include "properties/section_registry.h"
#include "properties/value_list_rows.h"
#include "properties/widget_record_access.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace hmi {

using widgets::HMIWidget;

namespace {

// How much the widget grows for a new lamp and shrinks for a removed one.
constexpr int LAMP_HEIGHT_STEP = 50;

constexpr char LAMP_TITLE_SS[] = "font-size:9pt; font-weight:bold; color:#2d3f5c;";
constexpr char ADD_STATE_SS[] =
    "background:#e2ecff; color:#2563ab; border:1px solid #c8d0e0; border-radius:3px; padding:2px 6px; "
    "font-size:8pt;";

// What the panels and rows of one build share.
struct LampSection {
    QPointer<PropertiesPanel> panel;
    QPointer<HMIWidget> w;
    QPointer<ValueListRows> rows;  // the lamp panels
    std::uint64_t generation = 0;  // the form the section belongs to

    bool usable() const { return panel && panel->_still_shows(w, generation); }

    std::vector<Lamp> lamps() const { return w ? read_lamps(w->to_dict()) : std::vector<Lamp>(); }

    // One edit of the lamps: `change` edits the list read from the record and
    // answers whether it changed anything; the record is written back and
    // `after` runs, all inside the edit path.
    void edit(EditKind kind, const std::function<bool(std::vector<Lamp>&)>& change,
              const PropertiesPanel::Hook& after = {}) const
    {
        panel->_apply_to(
            w,
            [&](HMIWidget& t) {
                Dict record = t.to_dict();
                std::vector<Lamp> lamps = read_lamps(record);
                if (!change(lamps))
                    return;
                write_lamps(record, lamps);
                apply_record(t, record);
                if (after)
                    after(t);
            },
            kind);
    }

    // Builds every lamp panel again (after an add or a remove).
    void rebuild() const
    {
        if (rows)
            rows->refresh();
    }
};
using Section = std::shared_ptr<LampSection>;

bool lamp_exists(const std::vector<Lamp>& lamps, int li)
{
    return li >= 0 && li < int(lamps.size());
}

bool condition_exists(const std::vector<Lamp>& lamps, int li, int ci)
{
    return lamp_exists(lamps, li) && ci >= 0 && ci < int(lamps[std::size_t(li)].conditions.size());
}

QPushButton* remove_button(const QString& tooltip, bool enabled)
{
    auto* b = new QPushButton(QStringLiteral("\u00d7"));
    b->setFixedWidth(22);
    b->setStyleSheet(QLatin1StringView(REMOVE_BUTTON_SS));
    if (!tooltip.isEmpty())
        b->setToolTip(tooltip);
    b->setEnabled(enabled);
    return b;
}

QWidget* build_condition_row(const Section& s, int li, int ci, const LampCondition& cond, bool removable)
{
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(20, 0, 0, 0);
    h->setSpacing(4);

    QLineEdit* trigger = s->panel->_styled_edit(cond.trigger);
    trigger->setPlaceholderText(QStringLiteral("trigger value"));
    h->addWidget(trigger, 1);
    // Every finished edit stores the text as typed, blanks included.
    QObject::connect(trigger, &QLineEdit::editingFinished, s->panel.data(), [s, li, ci, trigger] {
        if (!s->usable())
            return;
        const QString text = trigger->text();
        s->edit(EditKind::ListRow, [&](std::vector<Lamp>& lamps) {
            if (!condition_exists(lamps, li, ci))
                return false;
            lamps[std::size_t(li)].conditions[std::size_t(ci)].trigger = text;
            return true;
        });
    });

    auto* blink = new QCheckBox(QStringLiteral("Blink"));
    blink->setChecked(cond.blink.truthy());
    blink->setToolTip(
        QStringLiteral("Flash on/off while matched (e.g. an alarm/fault state)\ninstead of staying steady lit."));
    h->addWidget(blink);
    QObject::connect(blink, &QCheckBox::toggled, s->panel.data(), [s, li, ci](bool on) {
        if (!s->usable())
            return;
        s->edit(
            EditKind::ListRow,
            [&](std::vector<Lamp>& lamps) {
                if (!condition_exists(lamps, li, ci))
                    return false;
                lamps[std::size_t(li)].conditions[std::size_t(ci)].blink = on;
                return true;
            },
            [](HMIWidget& t) { call_hook(t, "_sync_blink_timer()"); });
    });

    QPushButton* remove = remove_button(QString(), removable);
    h->addWidget(remove);
    QObject::connect(remove, &QPushButton::clicked, s->panel.data(), [s, li, ci] {
        if (!s->usable())
            return;
        s->edit(
            EditKind::ListAddRemove,
            [&](std::vector<Lamp>& lamps) {
                // A lamp keeps at least one condition.
                if (!condition_exists(lamps, li, ci) || lamps[std::size_t(li)].conditions.size() <= 1)
                    return false;
                auto& conds = lamps[std::size_t(li)].conditions;
                conds.erase(conds.begin() + ci);
                return true;
            },
            [s](HMIWidget&) { s->rebuild(); });
    });
    return row;
}

QWidget* build_lamp_panel(const Section& s, int li)
{
    const std::vector<Lamp> lamps = s->lamps();
    if (!lamp_exists(lamps, li))
        return nullptr;
    const Lamp& lamp = lamps[std::size_t(li)];

    auto* box = new PropertyTile;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(3);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(4);
    auto* swatch = new QPushButton;
    swatch->setFixedSize(20, 20);
    swatch->setStyleSheet(row_swatch_style(value_text(lamp.color)));
    header->addWidget(swatch);
    auto* title = new QLabel(QStringLiteral("Lamp ") + QString::number(li + 1));
    title->setStyleSheet(QLatin1StringView(LAMP_TITLE_SS));
    header->addWidget(title, 1);
    QPushButton* remove =
        remove_button(QStringLiteral("Remove this lamp entirely (and every trigger value it has)."), lamps.size() > 1);
    header->addWidget(remove);
    v->addLayout(header);

    QObject::connect(swatch, &QPushButton::clicked, s->panel.data(), [s, li, swatch] {
        if (!s->usable())
            return;
        const std::vector<Lamp> now = s->lamps();
        if (!lamp_exists(now, li))
            return;
        const QPointer<QPushButton> guard(swatch);
        const QColor chosen = s->panel->_get_color(value_text(now[std::size_t(li)].color));
        // The dialog is modal while values keep arriving: the form may have
        // been rebuilt, or the widget deleted, by the time it closes.
        if (!chosen.isValid() || !s->usable() || !is_live(guard))
            return;
        const QString name = chosen.name();
        s->edit(EditKind::ColorPick, [&](std::vector<Lamp>& lamps) {
            if (!lamp_exists(lamps, li))
                return false;
            lamps[std::size_t(li)].color = name;
            guard->setStyleSheet(row_swatch_style(name));
            return true;
        });
    });
    QObject::connect(remove, &QPushButton::clicked, s->panel.data(), [s, li] {
        if (!s->usable())
            return;
        s->edit(
            EditKind::ListAddRemove,
            [&](std::vector<Lamp>& lamps) {
                // The stack keeps at least one lamp.
                if (!lamp_exists(lamps, li) || lamps.size() <= 1)
                    return false;
                lamps.erase(lamps.begin() + li);
                return true;
            },
            [s](HMIWidget& t) {
                s->rebuild();
                t.resize(t.width(), std::max(t.minimumHeight(), t.height() - LAMP_HEIGHT_STEP));
            });
    });

    const bool removable = lamp.conditions.size() > 1;
    for (std::size_t ci = 0; ci < lamp.conditions.size(); ++ci)
        v->addWidget(build_condition_row(s, li, int(ci), lamp.conditions[ci], removable));

    auto* add_state = new QPushButton(QStringLiteral("+ Add State"));
    add_state->setToolTip(QStringLiteral(
        "Add another trigger value to THIS lamp only -- no new lamp is\ncreated. Use this for a lamp that should also "
        "light up (steady\nor blinking) for a second/third value."));
    add_state->setStyleSheet(QLatin1StringView(ADD_STATE_SS));
    v->addWidget(add_state);
    QObject::connect(add_state, &QPushButton::clicked, s->panel.data(), [s, li] {
        if (!s->usable())
            return;
        s->edit(
            EditKind::ListAddRemove,
            [&](std::vector<Lamp>& lamps) {
                if (!lamp_exists(lamps, li))
                    return false;
                // An empty trigger lights nothing until a value is typed.
                lamps[std::size_t(li)].conditions.emplace_back();
                return true;
            },
            [s](HMIWidget&) { s->rebuild(); });
    });
    return box;
}

void build_multi_state_lamp_section(PropertiesPanel& panel, QFormLayout* form, HMIWidget* w)
{
    QFormLayout* g = panel._add_group(form, QStringLiteral("Lamp States"));
    auto s = std::make_shared<LampSection>();
    s->panel = &panel;
    s->w = w;
    s->generation = panel.form_generation();
    // The panels hold the section weakly: it lives as long as its buttons.
    const std::weak_ptr<LampSection> weak(s);
    auto* rows = new ValueListRows([weak] { return weak.expired() ? 0 : int(weak.lock()->lamps().size()); },
                                   [weak](int li, const std::function<void()>&) -> QWidget* {
                                       const Section sec = weak.lock();
                                       return sec ? build_lamp_panel(sec, li) : nullptr;
                                   });
    rows->layout()->setSpacing(6);
    s->rows = rows;
    g->addRow(rows);

    auto* add = new QPushButton(QStringLiteral("+ Add Lamp"));
    add->setToolTip(QStringLiteral("Add a whole new lamp, with its own color and one starting trigger value."));
    add->setStyleSheet(QLatin1StringView(ADD_BUTTON_SS));
    g->addRow(add);
    QObject::connect(add, &QPushButton::clicked, &panel, [s] {
        if (!s->usable())
            return;
        s->edit(
            EditKind::ListAddRemove,
            [](std::vector<Lamp>& lamps) {
                lamps.push_back(numbered_lamp(int(lamps.size())));
                return true;
            },
            [s](HMIWidget& t) {
                s->rebuild();
                t.resize(t.width(), t.height() + LAMP_HEIGHT_STEP);
            });
    });
    rows->refresh();
}

}  // namespace

void add_multi_state_lamp_sections(SectionRegistry& registry)
{
    registry.add(QStringLiteral("MultiStateLampWidget"), build_multi_state_lamp_section);
}

}  // namespace hmi
