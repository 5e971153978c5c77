/*
 * Offers the sequences that have steps, proposes a log name for the chosen one and records the
 * selection when Generate passes its checks. The picker's index is used directly as an index into
 * `sequences_`, so the two must keep the same entries in the same order. A change of sequence runs
 * `_on_sequence_changed`, which replaces both the name and the step list; `_on_generate` then
 * reads the widgets back into `choice_` and accepts. A refused Generate shows one message and
 * leaves the dialog open with `choice_` untouched.
 */
#include "features/autogen/ui/auto_data_logging_dialog.h"

#include "core/pycompat.h"
#include "dialogs/prompter.h"
#include "features/autogen/ui/sequence_step_list.h"
#include "logic/codegen/record_fields.h"
#include "logic/codegen/settings_screen_gen.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace hmi::autogen {

namespace {

// The name a sequence's log is proposed under: always the same, so a second
// run refreshes the first run's entry.
QString default_log_name(const Dict& sequence)
{
    // A sequence named "Mix" gives "DataLog_Mix".
    return QStringLiteral("DataLog_") + logic::codegen::text_field(sequence, u"name");
}

}  // namespace

// `sequences_` is filtered once here, and both the picker and the later lookups use that filtered
// list, so an index from the picker must not be applied to the `sequences` argument.
AutoDataLoggingDialog::AutoDataLoggingDialog(const List& sequences, const List& data_logging_configs,
                                             widgets::Prompter& prompter, QWidget* parent)
    : QDialog(parent), sequences_(sequences_with_steps(sequences)), prompter_(prompter)
{
    (void)data_logging_configs;
    setWindowTitle(QString::fromUtf16(AUTO_DATA_LOGGING_TITLE));
    setMinimumSize(520, 460);
    setStyleSheet(wizard_panel_style());

    auto* layout = new QVBoxLayout(this);
    add_wizard_hint(this, layout, QString::fromUtf16(
        u"Creates (or updates) an independent Data Logging entry \u2014 one column per checked step's own "
        u"\"<Sequence Name>_Report_Values.<Step>\" tag, described as that step's own name. Also creates 3 trigger "
        u"tags if missing (Log/Report/Get Data Trigger) and a database file named after the Sequence, in the "
        u"project's own folder. Running this again for the SAME Sequence updates its own entry in place; a "
        u"DIFFERENT Sequence gets its own, fully separate entry."));

    auto* form = new QFormLayout();
    combo_ = new QComboBox(this);
    name_edit_ = new QLineEdit(this);
    form->addRow(QStringLiteral("Sequence:"), combo_);
    form->addRow(QStringLiteral("Data Log Name:"), name_edit_);
    layout->addLayout(form);

    steps_list_ = add_step_list(this, layout, QStringLiteral("Select Steps:"));

    const WizardButtons buttons = add_wizard_buttons(this, layout);
    cancel_ = buttons.cancel;
    generate_ = buttons.generate;

    // Filled before the signal is connected, so index changes during filling do not reach the
    // slot; the first sequence is loaded by the explicit call below instead.
    fill_sequence_picker(combo_, sequences_);
    connect(combo_, &QComboBox::currentIndexChanged, this, &AutoDataLoggingDialog::_on_sequence_changed);
    connect(generate_, &QPushButton::clicked, this, &AutoDataLoggingDialog::_on_generate);
    if (!sequences_.empty())
        _on_sequence_changed(0);
}

void AutoDataLoggingDialog::_on_sequence_changed(int idx)
{
    // The combo box reports -1 when it has no current entry, for example when no sequence has
    // steps.
    if (idx < 0 || idx >= sequences_.size())
        return;
    const Dict sequence = sequences_[idx].as_dict();
    // Overwrites whatever the user typed: the name belongs to the sequence shown, and a typed one
    // does not survive a change of sequence.
    name_edit_->setText(default_log_name(sequence));
    fill_step_items(steps_list_, sequence);
}

void AutoDataLoggingDialog::_set_all_steps_checked(bool checked)
{
    set_all_step_items_checked(steps_list_, checked);
}

// Checks run in a fixed order, a missing step before an unnamed sequence, and only the first
// failure is shown. No member is written until the last check has passed.
void AutoDataLoggingDialog::_on_generate()
{
    const int idx = combo_->currentIndex();
    if (idx < 0 || idx >= sequences_.size())
        return;
    const QString title = QString::fromUtf16(AUTO_DATA_LOGGING_TITLE);
    const QStringList steps = checked_step_texts(steps_list_);
    if (steps.isEmpty()) {
        prompter_.information(this, title, QStringLiteral("Select at least one step to log."));
        return;
    }
    const Dict sequence = sequences_[idx].as_dict();
    if (logic::codegen::settings_seq_name(sequence).isEmpty()) {
        prompter_.information(this, title, QString::fromUtf16(UNNAMED_SEQUENCE));
        return;
    }
    choice_.selected_sequence = sequence;
    // Stripped first, so a field holding only spaces counts as blank and falls back to the
    // proposed name.
    choice_.data_log_name = py_strip(name_edit_->text());
    if (choice_.data_log_name.isEmpty())
        choice_.data_log_name = default_log_name(sequence);
    choice_.selected_step_names = steps;
    accept();
}

}  // namespace hmi::autogen
