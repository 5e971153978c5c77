/*
 * Fills the two combos from the recipe host and turns operator actions into request signals and
 * tag writes. The text shown in the Database combo is the selection itself: the profile is looked
 * up again by that name at each use, so no profile is cached here. Leaving Edit mode fills the
 * Database combo, and that in turn reloads the ids of the Recipe combo. Load and Save take one
 * target, emit their request and then write the id to the profile's tag, while a value arriving
 * from that tag only changes what the combo shows.
 */
#include "widgets/types/recipe_widget.h"

#include "core/error_log.h"
#include "core/pycompat.h"
#include "project/recipe_widget_records.h"
#include "runtime/operator_session.h"
#include "widgets/base/canvas_interface.h"
#include "widgets/types/display_common.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace hmi::widgets {

namespace {

// Null reads as empty text, so callers need one isEmpty() test for a value that is not set.
QString text_at(const Dict& entry, QStringView key)
{
    const Value v = entry.get(key);
    return v.is_null() ? QString() : v.to_text();
}

}  // namespace

RecipeWidget::RecipeWidget(QWidget* parent) : HMIWidget(parent)
{
    widget_label = QStringLiteral("Recipe");
    set_font_size(9);
    resize(240, 150);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(4);
    _lbl_title = new QLabel(widget_label, this);
    _lbl_title->setAlignment(Qt::AlignCenter);
    // The label comes from the project record; plain text shows it literally even when it looks
    // like HTML.
    _lbl_title->setTextFormat(Qt::PlainText);
    layout->addWidget(_lbl_title);

    auto* db_row = new QHBoxLayout;
    db_row->addWidget(new QLabel(QStringLiteral("Database:"), this));
    _cb_db = new QComboBox(this);
    db_row->addWidget(_cb_db, 1);
    layout->addLayout(db_row);

    auto* id_row = new QHBoxLayout;
    id_row->addWidget(new QLabel(QStringLiteral("Recipe:"), this));
    _cb_id = new QComboBox(this);
    _cb_id->setEditable(true);
    id_row->addWidget(_cb_id, 1);
    layout->addLayout(id_row);

    auto* buttons = new QHBoxLayout;
    _btn_load = new QPushButton(QStringLiteral("Load"), this);
    _btn_save = new QPushButton(QStringLiteral("Save"), this);
    _btn_edit = new QPushButton(QStringLiteral("Edit"), this);
    _btn_edit->setToolTip(
        QStringLiteral("Open the full recipe table for this database — view, edit, add, or delete rows."));
    buttons->addWidget(_btn_load);
    buttons->addWidget(_btn_save);
    buttons->addWidget(_btn_edit);
    layout->addLayout(buttons);

    // Status texts quote ids typed by operators and values of PLC tags.
    _lbl_status = new QLabel(QString(), this);
    _lbl_status->setAlignment(Qt::AlignCenter);
    _lbl_status->setTextFormat(Qt::PlainText);
    _lbl_status->setStyleSheet(QStringLiteral("color:#6680aa;"));
    layout->addWidget(_lbl_status);

    // This signal also fires when code changes the combo, which is why _refresh_databases() blocks
    // it while it rebuilds the list.
    connect(_cb_db, &QComboBox::currentTextChanged, this, [this](const QString&) {
        if (!edit_mode())
            _refresh_recipe_ids();
    });
    // textActivated fires for a choice made by the operator, not for setCurrentIndex() or
    // setEditText(). Refreshing the list or showing a received value therefore writes nothing to
    // the tag; currentTextChanged here would write on both.
    connect(_cb_id, &QComboBox::textActivated, this, &RecipeWidget::_on_id_activated);
    connect(_btn_load, &QPushButton::clicked, this, &RecipeWidget::_on_load_clicked);
    connect(_btn_save, &QPushButton::clicked, this, &RecipeWidget::_on_save_clicked);
    connect(_btn_edit, &QPushButton::clicked, this, &RecipeWidget::_on_edit_clicked);
    // These children would take mouse events for themselves, so the panel watches them and can
    // claim the events in eventFilter().
    for (QWidget* child : std::initializer_list<QWidget*>{_cb_db, _cb_id, _btn_load, _btn_save, _btn_edit})
        child->installEventFilter(this);
    setStyleSheet(QStringLiteral("background:#f8faff; border:1px solid #b0bcd4;"));
    // Runs last because it sets fonts on all the children created above.
    _update_fonts();
}

// --- record -------------------------------------------------------------------------

Dict RecipeWidget::to_dict() const
{
    Dict d = HMIWidget::to_dict();
    // A deep copy, so that changing the returned record cannot change this widget's list.
    d.set(QStringLiteral("edit_allowed_groups"), edit_allowed_groups.deep_copy());
    return d;
}

void RecipeWidget::from_dict(const Dict& d)
{
    HMIWidget::from_dict(d);
    const Value groups = read_key(d, recipe_widget_keys(), u"edit_allowed_groups");
    // Anything that is not a list, such as null or text, becomes an empty list.
    edit_allowed_groups = groups.is_list() ? groups.as_list().deep_copy() : List();
    refresh_labels();
}

void RecipeWidget::refresh_labels()
{
    _lbl_title->setText(widget_label);
}

void RecipeWidget::set_edit_mode(bool on)
{
    HMIWidget::set_edit_mode(on);
    // Entering Edit mode leaves the combos as they are; each switch to Run reads the profiles
    // again, so edits made to them in between show up.
    if (!on)
        _refresh_databases();
}

void RecipeWidget::_update_fonts()
{
    // The children do not exist until the constructor has made them; a call before that has
    // nothing to style.
    if (!_lbl_title)
        return;
    const QFont f = _make_font();
    _lbl_title->setFont(_make_font(std::nullopt, true));
    _lbl_title->setStyleSheet(QStringLiteral("color:") + text_color + QStringLiteral(";"));
    for (QWidget* child : std::initializer_list<QWidget*>{_cb_db, _cb_id, _btn_load, _btn_save, _btn_edit})
        child->setFont(f);
    // One size below the widget's font but never under 6: 9 gives 8, and 6 stays 6.
    _lbl_status->setFont(_make_font(std::max(6, font_size() - 1)));
}

bool RecipeWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true keeps the event from the child. Events that _edit_mouse_to_self() does not
    // take go on to the base class.
    if (auto* child = qobject_cast<QWidget*>(watched); child && isAncestorOf(child) && _edit_mouse_to_self(child, event))
        return true;
    return HMIWidget::eventFilter(watched, event);
}

// --- the host and its profiles ------------------------------------------------------

RecipeHost* RecipeWidget::_host() const
{
    const CanvasInterface* c = canvas();
    // Null without a canvas or without a host in its store; callers must test the result.
    return c ? c->store<RecipeHostPart>() : nullptr;
}

List RecipeWidget::_profiles() const
{
    const RecipeHost* host = _host();
    return host ? host->profiles() : List();
}

// Matches by exact name in list order, so among profiles sharing a name the first one is used.
// Entries that are not dictionaries are skipped.
std::optional<Dict> RecipeWidget::_current_profile() const
{
    const QString shown = _cb_db->currentText();
    for (const Value& p : _profiles()) {
        if (!p.is_dict())
            continue;
        const Value* name = p.as_dict().find(u"name");
        // A null name must not match. text_at() would turn it into empty text, which equals
        // currentText() when nothing is selected.
        if (name && !name->is_null() && name->to_text() == shown)
            return p.as_dict();
    }
    return std::nullopt;
}

QSet<QString> RecipeWidget::all_tags() const
{
    QSet<QString> out;
    for (const Value& p : _profiles()) {
        if (!p.is_dict())
            continue;
        const QString tag = text_at(p.as_dict(), u"unique_tag");
        if (!tag.isEmpty())
            out.insert(tag);
    }
    return out;
}

bool RecipeWidget::showing_profile(const QString& profile) const
{
    return _cb_db->currentText() == profile;
}

void RecipeWidget::show_status(const QString& text)
{
    _lbl_status->setText(text);
}

void RecipeWidget::_refresh_databases()
{
    const QString remembered = _cb_db->currentText();
    {
        // clear() and addItem() change the current text, and each change would reload the ids. The
        // block ends with this scope, and one reload follows it.
        const QSignalBlocker block(_cb_db);
        _cb_db->clear();
        for (const Value& p : _profiles())
            _cb_db->addItem(p.is_dict() ? text_at(p.as_dict(), u"name") : QString());
        // Keeps the earlier choice by name. With "A" and "B" listed and "B" remembered, index 1 is
        // set; if "B" is gone, index 0; with no profiles, -1.
        const int at = _cb_db->findText(remembered, Qt::MatchExactly | Qt::MatchCaseSensitive);
        _cb_db->setCurrentIndex(at >= 0 ? at : (_cb_db->count() > 0 ? 0 : -1));
    }
    _refresh_recipe_ids();
}

void RecipeWidget::_refresh_recipe_ids()
{
    // Read before clear(), which also empties the edit field. The text is put back only at the
    // end, so the early returns below leave the combo blank.
    const QString remembered = _cb_id->currentText();
    _cb_id->clear();
    const std::optional<Dict> profile = _current_profile();
    RecipeHost* host = _host();
    if (!profile || !host)
        return;
    const QString unique_tag = text_at(*profile, u"unique_tag");
    const QString path = host->resolved_path(*profile);
    // The ids are read only from a database the host already has open; a refresh does not open
    // one.
    if (unique_tag.isEmpty() || path.isEmpty() || !host->is_open(path))
        return;
    std::vector<Dict> rows;
    try {
        rows = host->fetch_rows(path, ID_ROWS);
    } catch (const std::exception& e) {
        // A damaged file: no ids to offer, typed ids still work.
        get_logger(u"widgets.RecipeWidget").error("Reading the recipe ids of \"%s\" failed: %s",
                                                  text_at(*profile, u"name"), e.what());
        return;
    }
    QStringList ids;
    for (const Dict& row : rows) {
        // The tag's name is also the key under which each row holds its id. Rows with a null or
        // empty id are left out.
        const Value v = row.get(unique_tag);
        const QString id = v.is_null() ? QString() : v.to_text();
        if (!id.isEmpty())
            ids.append(id);
    }
    // Several rows may carry the same id; it is offered once.
    ids.removeDuplicates();
    // Code point order: QString compares UTF-16 units, which keeps it for
    // every character outside the surrogate range.
    std::sort(ids.begin(), ids.end(), [](const QString& a, const QString& b) {
        // For example, U+FF5E sorts before U+1F600 here, while comparing UTF-16 units would put
        // the latter first, as it starts with 0xD83D. Ids sort as text, so "10" comes before "9".
        return a.toUcs4() < b.toUcs4();
    });
    _cb_id->addItems(ids);
    // An id that is no longer listed is kept as typed text. If nothing was remembered, the first
    // id stays shown, because Qt selects the first item added to an empty combo.
    const int at = _cb_id->findText(remembered, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (at >= 0)
        _cb_id->setCurrentIndex(at);
    else if (!remembered.isEmpty())
        _cb_id->setEditText(remembered);
}

// --- the operator ---------------------------------------------------------------------

void RecipeWidget::_sync_id_to_tag(const std::optional<Dict>& profile, const QString& id)
{
    // A missing profile, a profile without a tag or an empty id writes nothing, so a blank entry
    // never clears the tag.
    const QString tag = profile ? text_at(*profile, u"unique_tag") : QString();
    if (!tag.isEmpty() && !id.isEmpty())
        emit write_tag(tag, Value(id));
}

void RecipeWidget::_on_id_activated(const QString& text)
{
    if (edit_mode())
        return;
    _sync_id_to_tag(_current_profile(), py_strip(text));
}

// Load and Save hold this result as a local copy, so a handler that refreshes the combo during the
// request signal does not change the id written to the tag afterwards.
std::optional<std::pair<Dict, QString>> RecipeWidget::_request_target() const
{
    if (edit_mode())
        return std::nullopt;
    std::optional<Dict> profile = _current_profile();
    const QString id = py_strip(_cb_id->currentText());
    if (!profile || id.isEmpty())
        return std::nullopt;
    return std::make_pair(*profile, id);
}

void RecipeWidget::_on_load_clicked()
{
    const auto target = _request_target();
    if (!target)
        return;
    // Set before the signal is emitted: a host that answers during the emit replaces this text,
    // whereas the reverse order would cover its answer.
    show_status(QStringLiteral("Loading \"%1\"…").arg(target->second));
    emit recipe_load_requested(text_at(target->first, u"name"), target->second);
    _sync_id_to_tag(target->first, target->second);
}

void RecipeWidget::_on_save_clicked()
{
    const auto target = _request_target();
    if (!target)
        return;
    // The host posts the outcome ("Saved …", "Save failed", "Not active")
    // and lists the id once it is stored.
    emit recipe_save_requested(text_at(target->first, u"name"), target->second);
    _sync_id_to_tag(target->first, target->second);
}

void RecipeWidget::_on_edit_clicked()
{
    if (edit_mode())
        return;
    const std::optional<Dict> profile = _current_profile();
    if (!profile)
        return;
    const CanvasInterface* c = canvas();
    const OperatorSession* session = c ? c->operator_session() : nullptr;
    // The signal carries read_only, hence the negation: an operator outside the allowed groups
    // still gets the table, but read-only. With no operator session there is no group check.
    const bool authorized = !session || session->is_authorized(edit_allowed_groups);
    emit recipe_edit_requested(text_at(*profile, u"name"), !authorized);
}

void RecipeWidget::receive_tag(const QString& tag_name, const Value& value)
{
    const std::optional<Dict> profile = _current_profile();
    // all_tags() names the tags of all profiles, so values for profiles not selected arrive too
    // and are dropped here.
    if (!profile || tag_name != text_at(*profile, u"unique_tag"))
        return;
    const QString text = value.is_null() ? QString() : py_str(value);
    const QSignalBlocker block(_cb_id);
    // A value of 7 selects the listed id "7"; one that is not listed appears as edit text, and
    // null empties the field.
    const int at = _cb_id->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (at >= 0)
        _cb_id->setCurrentIndex(at);
    else
        _cb_id->setEditText(text);
}

}  // namespace hmi::widgets
