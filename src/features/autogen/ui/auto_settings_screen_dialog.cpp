/*
 * Gathers the layout for a generated settings screen: the form on the left supplies name, position
 * and sizes, the list on the right supplies the steps and their order. The constructor takes most
 * starting values from the default `choice_`, the bottom row from the project's grid settings, and
 * the names to avoid from the existing screens. Choosing a sequence proposes a free screen name
 * and refills the step list. Generate checks the input, converts grid numbers to zero-based zones
 * and replaces `choice_` as a whole before accepting, so a refusal leaves the earlier choice
 * intact.
 */
#include "features/autogen/ui/auto_settings_screen_dialog.h"

#include "core/pycompat.h"
#include "dialogs/prompter.h"
#include "features/autogen/ui/sequence_step_list.h"
#include "logic/codegen/record_fields.h"
#include "logic/codegen/settings_screen_gen.h"
#include "project/screen_names.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace hmi::autogen {

namespace {

// A value outside the range is not an error: with 1 to 999, a start value of 0 shows as 1 and 2000
// shows as 999.
QSpinBox* spin(QWidget* parent, int low, int high, int value)
{
    auto* box = new QSpinBox(parent);
    box->setRange(low, high);  // before the value: one out of range shows as the nearer bound
    box->setSingleStep(1);
    box->setValue(value);
    return box;
}

}  // namespace

AutoSettingsScreenDialog::AutoSettingsScreenDialog(const List& sequences, const List& screens,
                                                   const Dict& grid_settings, widgets::Prompter& prompter,
                                                   QWidget* parent)
    : QDialog(parent), prompter_(prompter)
{
    setWindowTitle(QString::fromUtf16(AUTO_SETTINGS_SCREEN_TITLE));
    setMinimumSize(700, 460);
    setStyleSheet(wizard_panel_style());

    // Picker indexes refer to this filtered list, so every lookup by index must go through
    // `sequences_` and not the constructor's argument.
    sequences_ = sequences_with_steps(sequences);
    // An entry that is no dictionary adds an empty name. That never blocks a proposal, since each
    // proposed name ends in " Settings".
    for (const Value& s : screens)
        existing_names_.insert(s.is_dict() ? logic::codegen::text_field(s.as_dict(), u"name") : QString());
    // A value that is neither number nor bool keeps the member's default of 17, and so does a
    // number for which no exact integer is returned. The clamp makes the 64-bit value fit an int
    // before the cast; the spin box below then narrows it to 1 to 999.
    const Value rows = grid_settings.get(u"zone_rows");
    if (rows.is_number() || rows.is_bool())
        zone_rows_ = int(std::clamp<std::int64_t>(rows.to_int_exact().value_or(17), -1000000, 1000000));

    auto* layout = new QVBoxLayout(this);
    add_wizard_hint(this, layout, QString::fromUtf16(
        u"Creates one new Screen with a Grid View widget per checked step of the chosen Sequence \u2014 column 1 "
        u"shows static labels, columns 2-3 are Write-enabled Min/Max and Dwell-Time/Max-Time tag cells. The first "
        u"Grid View starts at the chosen starting Grid Nr (zone A1 by default); each widget after it fills downward "
        u"(top to bottom) until the Bottom End Grid Nr, then wraps sideways into the next column \u2014 no Grid View "
        u"is ever placed below that row. Drag items in Select Steps to control placement order; each column's own "
        u"width is set in Zone Grid cells below. Check \"Generate Recipe\" to also build a matching Recipe from the "
        u"same Grid View tags."));

    // Form and step list share the width equally, both having stretch 1.
    auto* split = new QHBoxLayout();
    auto* left = new QVBoxLayout();
    auto* form = new QFormLayout();
    combo_ = new QComboBox(this);
    name_edit_ = new QLineEdit(this);
    recipe_check_ = new QCheckBox(QStringLiteral("Generate Recipe"), this);
    recipe_check_->setToolTip(QStringLiteral(
        "Creates/updates a Recipe named \"Recipe_<Sequence Name>\" with one column per Grid View tag "
        "(Min/Max/Time/Time_Max of the checked steps), described as that tag name minus the \"<Sequence Name>_\" "
        "prefix. Also creates the recipe's own control tags if missing: Recipe_ID_<Sequence Name> (Assigned "
        "Unique ID), Recipe_<Sequence Name>_Save_Trigger, ..._Load_Trigger, ..._Edit_Trigger, and database file "
        "\"Recipe_<Sequence Name>.db\"."));
    // Zones are stored from 0 but shown from 1, hence the + 1 that `_on_generate` takes off again.
    // The remaining start values come straight from the default choice, so changing a default
    // there changes what the dialog opens with.
    start_col_spin_ = spin(this, 1, 999, choice_.start_zone_col + 1);
    start_row_spin_ = spin(this, 1, 999, choice_.start_zone_row + 1);
    // Already a 1-based number, because a count of rows is also the number of the last row: 17
    // rows show as 17 and come back as zone row 16.
    bottom_row_spin_ = spin(this, 1, 999, zone_rows_);
    col1_spin_ = spin(this, 1, 50, choice_.col_spans[0]);
    col2_spin_ = spin(this, 1, 50, choice_.col_spans[1]);
    col3_spin_ = spin(this, 1, 50, choice_.col_spans[2]);
    rows_spin_ = spin(this, 1, 50, choice_.rows_span);
    font_spin_ = spin(this, 4, 40, choice_.font_size);
    form->addRow(QStringLiteral("Sequence:"), combo_);
    form->addRow(QStringLiteral("Screen Name:"), name_edit_);
    form->addRow(recipe_check_);
    form->addRow(QStringLiteral("Start Column (Grid Nr):"), start_col_spin_);
    form->addRow(QStringLiteral("Start Row (Grid Nr):"), start_row_spin_);
    form->addRow(QStringLiteral("Bottom End Grid Nr:"), bottom_row_spin_);
    form->addRow(QString::fromUtf16(u"Column 1 Width (Grids) \u2014 Label:"), col1_spin_);
    form->addRow(QString::fromUtf16(u"Column 2 Width (Grids) \u2014 Min/Time:"), col2_spin_);
    form->addRow(QString::fromUtf16(u"Column 3 Width (Grids) \u2014 Max/Max Time:"), col3_spin_);
    form->addRow(QStringLiteral("Nr of Grids for Rows:"), rows_spin_);
    form->addRow(QStringLiteral("Font Size:"), font_spin_);
    left->addLayout(form);
    left->addStretch();
    split->addLayout(left, 1);

    auto* right = new QVBoxLayout();
    steps_list_ = add_step_list(this, right, QStringLiteral("Select Steps (drag to reorder):"));
    // Internal moves let rows be reordered by dragging within this list only; the move action
    // makes a drag relocate the row instead of copying it, which would list a step twice.
    steps_list_->setDragDropMode(QAbstractItemView::InternalMove);
    steps_list_->setDefaultDropAction(Qt::MoveAction);
    split->addLayout(right, 1);
    layout->addLayout(split, 1);

    const WizardButtons buttons = add_wizard_buttons(this, layout);
    cancel_ = buttons.cancel;
    generate_ = buttons.generate;

    // Connected only after filling, so the slot does not run while entries are being added. The
    // call below loads the first sequence once.
    fill_sequence_picker(combo_, sequences_);
    connect(combo_, &QComboBox::currentIndexChanged, this, &AutoSettingsScreenDialog::_on_sequence_changed);
    connect(generate_, &QPushButton::clicked, this, &AutoSettingsScreenDialog::_on_generate);
    if (!sequences_.empty())
        _on_sequence_changed(0);
}

// Any column other than 1 or 2 yields the third column's box; the argument is not checked.
QSpinBox* AutoSettingsScreenDialog::col_spin(int column) const
{
    return column == 1 ? col1_spin_ : column == 2 ? col2_spin_ : col3_spin_;
}

// With "Mix Settings" and "Mix Settings (2)" taken, the result is "Mix Settings (3)". The loop
// ends because the set of names is finite.
QString AutoSettingsScreenDialog::_unique_name(const QString& base) const
{
    if (!existing_names_.contains(base))
        return base;
    for (int n = 2;; ++n) {
        const QString name = base + QStringLiteral(" (") + QString::number(n) + u')';
        if (!existing_names_.contains(name))
            return name;
    }
}

// Replaces the name field and the step list together, so a typed name, the check marks and a
// dragged order are lost when another sequence is picked. An index of -1, meaning no selection,
// changes nothing.
void AutoSettingsScreenDialog::_on_sequence_changed(int idx)
{
    if (idx < 0 || idx >= sequences_.size())
        return;
    const Dict sequence = sequences_[idx].as_dict();
    name_edit_->setText(_unique_name(logic::codegen::text_field(sequence, u"name") + QStringLiteral(" Settings")));
    fill_step_items(steps_list_, sequence);
}

void AutoSettingsScreenDialog::_set_all_steps_checked(bool checked)
{
    set_all_step_items_checked(steps_list_, checked);
}

void AutoSettingsScreenDialog::refuse(const QString& text)
{
    prompter_.information(this, QString::fromUtf16(AUTO_SETTINGS_SCREEN_TITLE), text);
}

// Each check shows its message and returns, so the user sees one problem at a time and the dialog
// stays open for correction.
void AutoSettingsScreenDialog::_on_generate()
{
    const int idx = combo_->currentIndex();
    if (idx < 0 || idx >= sequences_.size())
        return;
    // Read from the list as it stands now, so the names follow the order the user dragged them
    // into.
    const QStringList steps = checked_step_texts(steps_list_);
    if (steps.isEmpty()) {
        refuse(QStringLiteral("Select at least one step to generate a Grid View for."));
        return;
    }
    // Compared as shown, both being 1-based. Equal values pass and leave a single row as the span.
    if (bottom_row_spin_->value() < start_row_spin_->value()) {
        refuse(QStringLiteral("Bottom End Grid Nr must be greater than or equal to Start Row (Grid Nr)."));
        return;
    }
    const Dict sequence = sequences_[idx].as_dict();
    if (logic::codegen::settings_seq_name(sequence).isEmpty()) {
        refuse(QString::fromUtf16(UNNAMED_SEQUENCE));
        return;
    }
    // Built in a local first, because the screen name can still be refused further down; `choice_`
    // must not hold a half-filled selection.
    SettingsScreenChoice c;
    c.selected_sequence = sequence;
    c.selected_step_names = steps;
    c.screen_name = py_strip(name_edit_->text());
    // A blank field takes the sequence's own name (never blank here).
    if (c.screen_name.isEmpty())
        c.screen_name = logic::codegen::text_field(sequence, u"name");
    // Runs after the blank-field fallback, so a name taken from the sequence has to pass the same
    // rules as a typed one.
    if (const QString problem = screen_name_problem(c.screen_name); !problem.isEmpty()) {
        refuse(problem);
        return;
    }
    c.col_spans = {col1_spin_->value(), col2_spin_->value(), col3_spin_->value()};
    c.rows_span = rows_spin_->value();
    c.font_size = font_spin_->value();
    // Back to zero-based zones: start column 1, start row 3 and bottom 10 become 0, 2 and 9. The
    // lower bound of 1 on these boxes keeps the results from going negative.
    c.start_zone_col = start_col_spin_->value() - 1;
    c.start_zone_row = start_row_spin_->value() - 1;
    c.bottom_end_zone_row = bottom_row_spin_->value() - 1;
    c.generate_recipe = recipe_check_->isChecked();
    choice_ = c;
    accept();
}

}  // namespace hmi::autogen
