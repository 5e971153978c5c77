// PropertiesPanel: the designer's property editor, the fixed-width column at
// the top of the main window's right-hand dock in Edit mode.
//
// It shows one form for the widget the canvas reports as selected and edits
// that widget in place. The form is rebuilt for every selection and refresh:
// the header, the common groups (General, Visibility, Authorization,
// Rotation, Font, Geometry) and then the widget type's own section, found by
// type name in a SectionRegistry (section_registry.h), so the panel never
// includes a widget type. The common groups' editors are kept for the next
// widget shown while the project's groups are the same, group by group: a
// group whose rows the next widget's type shares (Visibility, Font, Geometry
// for most types) is pointed at that widget and shows its values; a group
// its type shows otherwise (Rotation that turns the frame) is built anew in
// its place, one it lacks goes, and General gains or loses its Label row. A
// type's own section registered as kept (SectionReuse::Kept) is kept the same
// way, one per type: taken out of the form (hidden and silent) when another
// widget is shown, and put back, pointed at the widget and showing its values,
// for the next widget of that type; shown again for the same widget, it stays
// in place and shows its values anew. Any other section is built again.
//
// Every change the form makes goes through one edit transaction, _apply: it
// snapshots the widget's record, runs the change, re-renders the widget,
// copies the changed keys to the other selected widgets of exactly the same
// type (as the EDIT_RULES table below says for each kind of control),
// refreshes the header and emits properties_changed once. Building a form
// writes nothing, with one exception: a push button whose target dialog names
// no existing dialog gets the first dialog's id, on that button only.
//
// The panel owns no project data. What it needs beyond the widget reaches it
// through callables the window injects (tags, new tags, dialogs, groups,
// twins, the custom-colour receiver, the tag picker), called when an editor
// needs them, so the panel always sees the project as it is now.
//
// The members and helpers a section uses are public and documented below;
// everything runs on the GUI thread. Definitions are split by concern:
// properties_panel.cpp (shell, sources, edit path), properties_panel_form.cpp
// (rebuild and common groups), properties_panel_rows.cpp (row helpers and tag
// rows), properties_panel_color.cpp (colour dialog and buttons),
// properties_panel_lists.cpp (value-list row editors).
#pragma once

#include "core/value.h"
#include "widgets/base/hmi_widget.h"

#include <QColor>
#include <QFormLayout>
#include <QHash>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

class QCheckBox;
class QColorDialog;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class QVBoxLayout;

namespace hmi::widgets {
class Canvas;
class Prompter;
}  // namespace hmi::widgets

namespace hmi {

class SectionRegistry;

// The panel's fixed width.
inline constexpr int PROPERTIES_PANEL_WIDTH = 286;

// The kinds of change the form makes, and what the edit transaction does
// with each: whether the changed keys reach the other selected widgets of
// the same type. Keys in NO_PROPAGATE_FIELDS (type, identity, geometry)
// never do.
enum class EditKind : std::uint8_t {
    Field,          // a line edit, spin box, combo box or check box of a group
    ColorPick,      // a colour button or swatch, after the colour dialog
    TagPick,        // a tag row (typed, or picked with "…"), or a double-click pick on the widget
    ListRow,        // an edit inside one row of a value list (bound, colour, blink, message)
    ListAddRemove,  // the "+ Add …" button of a value list, or a row's "×"
    Geometry,       // the X, Y, W, H boxes and the "Grid:" zone entry
    BuildDefault,   // a value the form writes while it is being built
};

struct EditRule {
    EditKind kind;
    std::string_view name;
    bool propagates;
};

// One rule per kind: every change the user makes reaches every selected
// widget of the same type; a value written while a form is being built
// stays on the widget shown; geometry is never copied.
inline constexpr std::array<EditRule, 7> EDIT_RULES{{
    {EditKind::Field, "field", true},
    {EditKind::ColorPick, "colour pick", true},
    {EditKind::TagPick, "tag pick", true},
    {EditKind::ListRow, "list row", true},
    {EditKind::ListAddRemove, "list add/remove", true},
    {EditKind::Geometry, "geometry", false},
    {EditKind::BuildDefault, "build default", false},
}};
constexpr bool edit_propagates(EditKind kind)
{
    for (const EditRule& r : EDIT_RULES) {
        if (r.kind == kind)
            return r.propagates;
    }
    return false;
}

// Record keys an edit never copies to another widget.
inline constexpr std::array<std::string_view, 6> NO_PROPAGATE_FIELDS{"type", "widget_id", "x", "y", "w", "h"};
// A grid view's own table: an edit of one cell changes it, and copying it
// would overwrite the other selected grids' cells, of any size.
inline constexpr std::array<std::string_view, 4> GRID_TABLE_FIELDS{"cells", "merges", "col_fracs", "row_fracs"};

// The types that get the Rotation group, in order.
inline constexpr std::array<QStringView, 14> ROTATABLE{
    u"ShapeWidget",         u"TankWidget",           u"ValveWidget",       u"MotorWidget", u"PipeWidget",
    u"ConveyorWidget",      u"PistonWidget",         u"ScaleWidget",       u"RulerWidget", u"ToggleSwitchWidget",
    u"MultiStateLampWidget", u"AlarmBannerWidget",   u"RotarySwitchWidget", u"PIDSymbolWidget"};
// The types whose double-click in Edit mode does not open the tag picker.
inline constexpr std::array<QStringView, 5> NO_TAG_BROWSE{u"GridView", u"ShapeWidget", u"ImageWidget",
                                                          u"AlarmBannerWidget", u"CameraWidget"};
// The font families the Font group offers, in order.
inline constexpr std::array<QStringView, 8> FONT_FAMILIES{u"Segoe UI", u"Arial",       u"Verdana",  u"Tahoma",
                                                          u"Calibri",  u"Courier New", u"Consolas", u"Times New Roman"};

bool is_rotatable(QStringView type);
// False for the types whose own section carries their label row.
bool shows_general_group(QStringView type);
bool answers_tag_browse(QStringView type);
// The zone under a widget's top-left corner ("B3"), for zones of the given
// size in canvas pixels; a position in a header band counts as zone 0.
QString zone_label_at(QPoint pos, int zone_w, int zone_h);

// The friendly name of a widget type for the header ("Numeric Display" for
// NumericDisplay); the type name itself when the palette has no entry.
QString _palette_display_name(QStringView type_name);

class PropertiesPanel : public QWidget {
    Q_OBJECT

public:
    using ListSource = std::function<List()>;
    // Adds the new tag records whose names are not taken; returns the names added.
    using AddTags = std::function<QStringList(const List& entries)>;
    using CustomColorsChanged = std::function<void(const List& swatches)>;
    // The tag picker: shows `tags` (records with name, data_type, description)
    // with `current` preselected, offers "+ New Tag…" through add_tags when
    // given, and returns the chosen name (empty when none), or nullopt when
    // cancelled. Runs modally; the widget shown may be gone when it returns.
    using TagPicker = std::function<std::optional<QString>(QWidget* parent, const List& tags,
                                                           const AddTags& add_tags, const QString& current)>;
    // A follow-up run inside an edit, after the value is stored.
    using Hook = std::function<void(widgets::HMIWidget& w)>;
    // Whom an editor edits: pointed at the next widget when the editor is
    // kept for it.
    using Target = std::shared_ptr<QPointer<widgets::HMIWidget>>;
    // Shows a widget's value in one editor, without its signal.
    using Loader = std::function<void(widgets::HMIWidget& w)>;

    // `sections` holds the per-type section builders; null takes
    // default_sections(). It must outlive the panel.
    explicit PropertiesPanel(QWidget* parent = nullptr, const SectionRegistry* sections = nullptr);
    ~PropertiesPanel() override;

    // ------------------------------------------------------------ sources
    // Each setter only stores its argument; none rebuilds the form.
    void set_tag_source(ListSource source) { _tag_source = std::move(source); }
    void set_add_tags_source(AddTags source) { _add_tags_source = std::move(source); }
    void set_dialog_source(ListSource source) { _dialog_source = std::move(source); }
    void set_groups_source(ListSource source) { _groups_source = std::move(source); }
    void set_twin_source(ListSource source) { _twin_source = std::move(source); }
    void set_custom_colors_changed_callback(CustomColorsChanged callback)
    {
        _custom_colors_changed_cb = std::move(callback);
    }
    // Without a picker the "…" buttons are disabled and say why.
    void set_tag_picker(TagPicker picker) { _tag_picker = std::move(picker); }
    // The prompts (colour dialog); the real dialogs until set.
    void set_prompter(widgets::Prompter* prompter);
    // The prompts the sections ask through (input boxes).
    widgets::Prompter& prompter() const { return *_prompter; }
    // The canvas: zone labels and the selection an edit is copied to.
    void set_canvas(widgets::Canvas* canvas);

    const ListSource& tag_source() const { return _tag_source; }
    const AddTags& add_tags_source() const { return _add_tags_source; }
    const ListSource& dialog_source() const { return _dialog_source; }
    const ListSource& groups_source() const { return _groups_source; }
    const ListSource& twin_source() const { return _twin_source; }
    const CustomColorsChanged& custom_colors_changed_callback() const { return _custom_colors_changed_cb; }
    const TagPicker& tag_picker() const { return _tag_picker; }
    widgets::Canvas* canvas() const;

    // The widget shown, or null (also once it has been destroyed).
    widgets::HMIWidget* widget() const { return _widget; }
    // Shows the widget (null empties the panel) and rebuilds the form, also
    // for the widget already shown. An editor of the old form that holds
    // uncommitted text commits it to the old widget first.
    void set_widget(widgets::HMIWidget* widget);
    // Rebuilds the form for the widget shown (after the dialog or group
    // lists changed elsewhere).
    void refresh();

    // --------------------------------------------------- the edit path
    // The edit transaction. `fn` changes the shown widget (and, where a
    // section needs it, the section's own controls); it runs also when the
    // widget is gone, so it must test what it captured. An exception from
    // fn is caught and logged: the project is still marked changed when the
    // record changed, and nothing is copied to other widgets.
    void _apply(const std::function<void()>& fn, EditKind kind = EditKind::Field);
    // The same edit on `w`, skipped when `w` is gone or no longer shown.
    void _apply_to(widgets::HMIWidget* w, const Hook& fn, EditKind kind = EditKind::Field);
    // Re-renders the shown widget's texts (its refresh_labels, when its type
    // has one). Emits nothing.
    void _call_refresh();
    // True while `w` is alive and is the widget shown by the form built as
    // `form_generation`: a handler checks it after a modal prompt.
    bool _still_shows(const widgets::HMIWidget* w, std::uint64_t form_generation) const;
    std::uint64_t form_generation() const { return _form_generation; }

    // ----------------------------------------------------- row helpers
    // Each editor helper takes the widget it will be laid out in, when the
    // caller knows it: an editor made there is styled once, as it is shown,
    // while one moved there later is styled again on the move.
    //
    // A line edit with the text form of `val`, in the Edit look.
    QLineEdit* _styled_edit(const Value& val = QString(), QWidget* parent = nullptr) const;
    // A word-wrapped hint that takes its width from the column, never the
    // other way round.
    QLabel* _hint_label(const QString& text, QWidget* parent = nullptr) const;
    // Spin boxes with the range set before the value (so the value is not
    // clamped by the box's initial range), in the Spin look.
    QDoubleSpinBox* _dspin(double val = 0.0, double mn = -1000000.0, double mx = 1000000.0,
                           QWidget* parent = nullptr) const;
    QSpinBox* _ispin(int val = 0, int mn = 0, int mx = 999, QWidget* parent = nullptr) const;
    // A combo box in the Edit look with the items (text, data).
    QComboBox* _styled_combo(const QList<std::pair<QString, Value>>& items, QWidget* parent = nullptr) const;
    QComboBox* _styled_combo(const QStringList& items, QWidget* parent = nullptr) const;
    // form->addRow(label, field), with the label made in the form's widget
    // like the editors above; an empty label makes no label, as there.
    static void _add_row(QFormLayout* form, const QString& label, QWidget* field);
    // A group box titled `title`, in the Group look, added to `form` as one
    // full-width row; returns its own form layout.
    QFormLayout* _add_group(QFormLayout* form, const QString& title) const;
    // One check box per project group in `g`, ticked when the list that
    // `groups_of` gives holds it; a toggle edits a copy of that list (in
    // ticking order) through the edit path. No groups: the "No groups
    // defined." hint. With `keep_unknown`, chosen names the project does not
    // define get boxes marked "(undefined)".
    using GroupList = std::function<List&(widgets::HMIWidget&)>;
    void _group_access_rows(QFormLayout* g, widgets::HMIWidget* w, const GroupList& groups_of, bool keep_unknown);

    // A tag row: label plus the tag edit (a TagLineEdit that browses on a
    // double-click when asked and on_browse is given), and a 24 px "…"
    // button when on_browse is given. Finishing the edit calls on_change
    // with its text. Returns the edit.
    using BrowseFn = std::function<void(QLineEdit*)>;
    QLineEdit* _tag_row(QFormLayout* form, const QString& label, const QString& current_val,
                        std::function<void(const QString&)> on_change, BrowseFn on_browse = {},
                        bool double_click_browse = false);
    // The standard on_browse: the tag picker on the edit's text; a pick is
    // written into the edit, whose editingFinished then fires.
    void _open_tag_browser(QLineEdit* edit);
    // _open_tag_browser as a BrowseFn.
    BrowseFn browse_fn();
    // (min, max) of the named tag's data type; nullopt for an empty name, an
    // unknown tag or a type without a range.
    std::optional<std::pair<double, double>> _type_range_for_tag(const QString& tag_name) const;
    // A grid "Value" cell record still at 0..100 takes its tag's type range;
    // true when it changed.
    bool _maybe_default_cell_value_range(Dict& cell) const;

    // Rows bound to one key of the widget's record (read through the
    // record, written inside the edit path through the record; `after`
    // runs inside the same edit). `def` is shown when the record lacks the
    // key and the type's key table has no default either.
    QLineEdit* _text_row(QFormLayout* form, const QString& label, widgets::HMIWidget* w, const QString& key,
                         const Value& def = QString(), Hook after = {});
    QSpinBox* _int_row(QFormLayout* form, const QString& label, widgets::HMIWidget* w, const QString& key,
                       int def, int mn, int mx, Hook after = {});
    QDoubleSpinBox* _double_row(QFormLayout* form, const QString& label, widgets::HMIWidget* w,
                                const QString& key, double def, double mn, double mx, double step,
                                Hook after = {});
    // A null `label` (QString()) makes a full-width row; an empty one keeps
    // the label column.
    QCheckBox* _check_row(QFormLayout* form, const QString& label, const QString& text, widgets::HMIWidget* w,
                          const QString& key, bool def, Hook after = {});
    // Stores the current item's data (its text when the data is null). A
    // stored value matching no item shows the first item and stays stored.
    QComboBox* _combo_row(QFormLayout* form, const QString& label, widgets::HMIWidget* w, const QString& key,
                          const QList<std::pair<QString, Value>>& items, const Value& def, Hook after = {});
    QPushButton* _color_row(QFormLayout* form, const QString& label, widgets::HMIWidget* w, const QString& key,
                            const QString& def, Hook after = {});
    // Stores a value in `key` of the widget's record as one edit, then runs
    // `after`: what the rows above connect their signals to.
    std::function<void(const Value&)> _key_setter(widgets::HMIWidget* w, const QString& key, Hook after = {},
                                                  EditKind kind = EditKind::Field);
    // A tag row on `key` that browses on "…" and on a double-click; the
    // name is stored as typed, then `after` runs, in one tag-pick edit.
    QLineEdit* _tag_key_row(QFormLayout* form, const QString& label, widgets::HMIWidget* w, const QString& key,
                            Hook after = {});

    // ------------------------------------------- editors kept for the next widget
    // While a common group or a kept section is built for `w`, the target its
    // editors share (pointed at the next widget of the type when they are
    // kept for it); otherwise a target of `w` alone. A kept section's own
    // handlers read the widget through it, never through `w`.
    Target _target_of(widgets::HMIWidget* w) const;
    // Runs `load` on `w`, and, while a group or kept section is built for
    // `w`, keeps it to show the next widget's value: every editor of a kept
    // section is filled through one (the row helpers above, value lists and
    // colour buttons bind theirs).
    void _bind(widgets::HMIWidget& w, Loader load);

    // ------------------------------------------------------------ colours
    // The one shared colour dialog on `current`, modal; the custom-colour
    // grid is reported after every use, accepted or not. The chosen colour,
    // or an invalid colour when cancelled.
    QColor _get_color(const QString& current);
    // A 22 px button showing the record key's colour; a pick stores the
    // colour's "#rrggbb" name and runs `on_update`, in one edit. `parent`
    // as for the editor helpers above.
    QPushButton* _color_button(widgets::HMIWidget* w, const QString& attr, Hook on_update = {},
                               const QString& def = QString(), QWidget* parent = nullptr);
    // A text-less swatch (push button and indicator colours); same edit.
    QPushButton* _color_swatch(widgets::HMIWidget* w, const QString& attr, const QString& def, Hook on_update = {},
                               QWidget* parent = nullptr);
    QColorDialog* shared_color_dialog() const { return _shared_color_dialog; }

    // ------------------------------------------------- value-list rows
    // Where a list of small records lives: read gives the current list,
    // write stores a changed one (inside the edit path). `alive` answers
    // false once the owner is gone.
    struct ListRef {
        std::function<List()> read;
        std::function<void(const List&)> write;
        std::function<bool()> alive;
    };
    // The list under `key` of the widget's record; `def` when the record and
    // the type's key table have none.
    static ListRef record_list(widgets::HMIWidget* w, const QString& key, const List& def = List());
    // The same for the widget `target` points at when it is read or written.
    static ListRef record_list(const Target& target, const QString& key, const List& def = List());
    // A value/colour row (value, swatch, ×); `apply_fn` re-renders the owner.
    QWidget* _build_color_map_row(const ListRef& list, int idx, const std::function<void()>& refresh_fn,
                                  const std::function<void()>& apply_fn);
    // A numeric display's background range row (min – max, swatch, Blink, ×).
    QWidget* _build_bg_range_row(widgets::HMIWidget* w, int idx, const std::function<void()>& refresh_fn);
    // A label's message row (value, message, ×).
    QWidget* _build_message_map_row(widgets::HMIWidget* w, int idx, const std::function<void()>& refresh_fn);
    // One text field of a row: the record key it edits, its placeholder and
    // a fixed width (0: it shares the spare width).
    struct RowField {
        QString key;
        QString placeholder;
        int fixed_width = 0;
    };
    // A row of text fields and a "×" (a message, a rotary position); a
    // finished edit stores the text as typed and runs `apply_fn`. The "×"
    // never takes the list below `keep` records and is disabled there.
    QWidget* _build_text_list_row(const ListRef& list, int idx, const std::function<void()>& refresh_fn,
                                  const std::function<void()>& apply_fn, const QList<RowField>& fields,
                                  int keep = 0);

    // ------------------------------------------------------------- state
    QLabel* _subtitle_label() const { return _subtitle; }
    QVBoxLayout* _form_column() const { return _form_layout; }
    // The form of the last rebuild, or null when no widget is shown.
    QFormLayout* current_form() const { return _form.data(); }
    // The widget whose tag_browse_requested reaches the panel, or null.
    widgets::HMIWidget* _connected_tag_widget() const { return _tag_widget; }
    // The grid view whose cell signals reach the panel, or null. A grid
    // section connects its handlers with the panel as context and calls
    // this; the next rebuild disconnects them.
    void _set_connected_grid(QObject* grid) { _connected_grid = grid; }
    QObject* _connected_grid_object() const { return _connected_grid; }

    // Form helpers of the Geometry group.
    static std::optional<std::pair<int, int>> _parse_zone(const QString& text);

signals:
    // One completed edit made through the panel.
    void properties_changed();

protected:
    // Keeps the Geometry group current while the shown widget is dragged,
    // resized or nudged on the canvas.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One common group of the form shown: its box (one row of the form),
    // what tells whether it serves another widget's type as it is, and its
    // editors' loaders.
    struct CommonGroup {
        QString key;
        QPointer<QWidget> box;
        std::vector<Loader> loaders;
        // General's Label row, which some types lack: added to or taken
        // from a kept group as the next widget's type asks.
        QPointer<QWidget> label_row;
        Loader label_loader;
    };
    // One row of the form taken out: its label (or none) and its field, or
    // its full-width widget.
    struct StashedRow {
        QPointer<QWidget> label;
        QPointer<QWidget> field;
        bool spanning = false;
        // As its builder left them.
        bool label_visible = true;
        bool field_visible = true;
    };
    // A kept section: its target and loaders and, while another type is
    // shown, its rows, out of the form and hidden, with the objects whose
    // signals the stash blocked.
    struct KeptSection {
        QString type;
        Target target;
        std::vector<Loader> loaders;
        std::vector<StashedRow> rows;
        QList<QPointer<QObject>> silenced;
    };
    // The common groups of the form shown, and what decided their rows.
    struct CommonGroups {
        Target target;
        std::vector<CommonGroup> parts;  // in the form's order
        int rows = 0;  // the form's first rows, which are theirs
        List groups;            // the project's groups, one box each
        bool zone = false;      // a canvas was set: the "Grid:" row
        bool browse = false;    // a tag picker was set: the "…" buttons
        // The kept section on show (no type when the shown one is not kept)
        // and those stashed, one per type.
        KeptSection section;
        std::vector<KeptSection> stashed;
    };

    void _rebuild();
    // True when the form shown can keep its common groups for `w`.
    bool _keeps_common_groups(const widgets::HMIWidget* w, const List& groups) const;
    // Builds the section of `w`'s type below the common groups, or fills
    // the one kept for its type: left in place when the widget shown before
    // was of that type, else put back from the stash. False when the build
    // took `w` away.
    bool _fit_section(QFormLayout* form, widgets::HMIWidget* w);
    // Points a kept section at `w` and runs its loaders; false when one
    // failed (reported as a build failure is).
    bool _fill_section(const KeptSection& section, widgets::HMIWidget* w) const;
    // Takes the kept section on show out of the form into the stash.
    void _stash_section(QFormLayout* form);
    // Makes the form's common groups those of `w`'s type, in order: a group
    // the form has whose key matches is kept and loaded with `w`, one the
    // type lacks is retired, the others are built in their place.
    void _fit_common_groups(QFormLayout* form, widgets::HMIWidget* w, const List& groups);
    // The section rows below the common groups, retired as _clear retires forms.
    void _retire_section_rows();
    // One row of the form, retired the same way; the row `w` is in.
    void _retire_row(QFormLayout* form, int row);
    void _retire_row_of(QFormLayout* form, QWidget* w);
    void _group_access_boxes(QFormLayout* g, const Target& target, const List& groups, const GroupList& groups_of,
                             bool keep_unknown);
    QPushButton* _color_button_for(const Target& target, const QString& attr, Hook on_update, const QString& def,
                                   QWidget* parent);
    // Shows the shown widget's position and size in the Geometry group,
    // without an edit.
    void _sync_geometry_fields();
    void _clear();
    // The forms _clear took out are deleted once `shown`, what replaced
    // them, has been painted: a click waits for the new form, not for the
    // old one's deletion. At once when the panel is not shown, and after
    // half a second when no paint comes.
    void _delete_retired_after_paint(QWidget* shown);
    void _delete_retired();
    void _build_general(QFormLayout* form, widgets::HMIWidget* w);
    // General's Label row, as its first row, for the group being built or kept.
    void _build_general_label(QFormLayout* g, widgets::HMIWidget* w);
    // Adds or takes General's Label row for `w`'s type.
    void _fit_general_label(CommonGroup& general, widgets::HMIWidget* w);
    void _build_visibility(QFormLayout* form, widgets::HMIWidget* w);
    void _build_authorization(QFormLayout* form, widgets::HMIWidget* w, const List& groups);
    void _build_rotation(QFormLayout* form, widgets::HMIWidget* w);
    void _build_font(QFormLayout* form, widgets::HMIWidget* w);
    void _build_geometry(QFormLayout* form, widgets::HMIWidget* w);
    void _on_tag_changed(widgets::HMIWidget* w, const QString& text);
    void _on_tag_browse_requested(widgets::HMIWidget* w);
    void _apply_zone(widgets::HMIWidget* w, QLineEdit* zone, QSpinBox* sx, QSpinBox* sy);
    void _propagate_to_selection_siblings(const Dict& before);
    void _refresh_widget(widgets::HMIWidget* w);
    void _refresh_labels(widgets::HMIWidget* w) const;
    QString _subtitle_text(const widgets::HMIWidget* w) const;
    // Runs a slot body; an exception is logged, never passed to Qt.
    void _guarded(const char* what, const std::function<void()>& body) const;
    // Colour pick of `attr` for a button, as one edit.
    void _pick_into(widgets::HMIWidget* w, const QString& attr, const QString& def, QPushButton* button,
                    QString (*style)(const QString&), const Hook& on_update);
    void _commit_focused_editor();
    List _tags() const;

    const SectionRegistry* _sections;
    QPointer<widgets::HMIWidget> _widget;
    QPointer<widgets::Canvas> _canvas;
    ListSource _tag_source;
    AddTags _add_tags_source;
    ListSource _dialog_source;
    ListSource _groups_source;
    ListSource _twin_source;
    CustomColorsChanged _custom_colors_changed_cb;
    TagPicker _tag_picker;
    std::unique_ptr<widgets::Prompter> _own_prompter;
    widgets::Prompter* _prompter = nullptr;
    QColorDialog* _shared_color_dialog = nullptr;
    QPointer<widgets::HMIWidget> _tag_widget;
    QPointer<QObject> _connected_grid;
    QLabel* _subtitle = nullptr;
    QWidget* _form_container = nullptr;
    QVBoxLayout* _form_layout = nullptr;
    QLabel* _placeholder = nullptr;
    QPointer<QFormLayout> _form;
    CommonGroups _common;
    // The editors being built bind to this target, into these loaders.
    Target _bind_target;
    std::vector<Loader>* _bind_into = nullptr;
    // X, Y, W, H and the "Grid:" zone of the current form.
    std::array<QPointer<QSpinBox>, 4> _geo_boxes;
    QPointer<QLineEdit> _geo_zone;
    // The widget whose moves and resizes the panel watches (as a QWidget:
    // its events reach the panel also while it is taken down).
    QPointer<QWidget> _geometry_watched;
    // The forms _clear took out, hidden and silent, until what was shown in
    // their place (_paint_watched) has been painted or the backstop fires.
    QList<QPointer<QWidget>> _retired_forms;
    QPointer<QWidget> _paint_watched;
    QTimer* _retired_backstop = nullptr;
    std::uint64_t _form_generation = 0;
    // Per widget class: the index of its refresh_labels(), or -1.
    mutable QHash<const QMetaObject*, int> _refresh_labels_index;
};

}  // namespace hmi
