/*
 * Lets the user edit the analog scaling configuration as a table and hands it back as a Dict. Each
 * row's values live only in its cell widgets: `_add_row` builds them, the small accessors find
 * them again by row and column, and `_generate` reads them back. A stored configuration enters
 * through `_load_existing_source` and leaves in the same shape, as a name plus a list of inputs.
 * `_generate` sets `result_` and accepts only after the checked rows have passed its checks; a
 * refusal shows a message and leaves the window open with its rows intact.
 */
#include "features/autogen/ui/auto_analog_scale_dialog.h"

#include "dialogs/prompter.h"
#include "features/autogen/core/routine_commands.h"
#include "logic/codegen/analog_scale_codegen.h"
#include "widgets/ladder/condition_fields.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace hmi::autogen {

namespace {

constexpr const char* C_PANEL_BG = "#f0f2f7";
constexpr const char* C_ACCENT = "#2563ab";

QDoubleSpinBox* make_spin(double value)
{
    auto* s = new QDoubleSpinBox;
    s->setRange(-1'000'000'000.0, 1'000'000'000.0);
    s->setDecimals(3);
    s->setValue(value);
    return s;
}

// A number of a stored row, or `def` when the key is missing or holds none.
double number_of(const Dict& row, QStringView key, double def)
{
    const std::optional<double> v = row.get(key).to_double();
    return v.value_or(def);
}

// A value of another type reads as empty text rather than being converted.
QString text_of(const Dict& row, QStringView key)
{
    const Value v = row.get(key);
    return v.is_string() ? v.as_string() : QString();
}

}  // namespace

AutoAnalogScaleDialog::AutoAnalogScaleDialog(widgets::TagSource tag_source, widgets::AddTagsFn add_tags,
                                             const std::optional<Dict>& existing_source, widgets::Prompter& prompter,
                                             QWidget* parent)
    : QDialog(parent), tag_source_(std::move(tag_source)), add_tags_(std::move(add_tags)), prompter_(prompter)
{
    setWindowTitle(QString::fromUtf16(ANALOG_SCALE_TITLE));
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    setMinimumSize(820, 520);
    resize(900, 600);
    setStyleSheet(QStringLiteral("background:") + QLatin1StringView(C_PANEL_BG) + QStringLiteral("; color:#1e2d4a;"));

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    name_edit_ = new QLineEdit(QString::fromUtf16(logic::codegen::ANALOG_SCALE_DEFAULT_NAME));
    form->addRow(QStringLiteral("Routine Name:"), name_edit_);
    layout->addLayout(form);

    auto* hint = new QLabel(QString::fromUtf16(
        u"One row per Analog Input tag \u2014 click \"+ Add Row\" and pick its Raw Input Tag, check \"Include\" for "
        u"each point you want scaled, set its Raw Min/Max (the raw tag's own operating range) and EU Min/Max (the "
        u"corresponding engineering-unit range), and its Scaled Output Tag (auto-created if it doesn't already "
        u"exist). Generates one ST routine computing every checked row's Scaled tag from its Raw Input tag every "
        u"scan: Scaled = (Raw \u2212 RawMin) / (RawMax \u2212 RawMin) \u00D7 (EUMax \u2212 EUMin) + EUMin."));
    hint->setWordWrap(true);
    layout->addWidget(hint);

    table_ = new QTableWidget(0, 7);
    table_->setHorizontalHeaderLabels({QStringLiteral("Include"), QStringLiteral("Raw Input Tag"),
                                       QStringLiteral("Raw Min"), QStringLiteral("Raw Max"), QStringLiteral("EU Min"),
                                       QStringLiteral("EU Max"), QStringLiteral("Scaled Output Tag")});
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    header->setMinimumSectionSize(40);
    const int widths[] = {60, 240, 110, 110, 110, 110};
    // Only six widths for seven columns: the last one, Scaled Output Tag, stretches over whatever
    // space is left.
    for (int c = 0; c < 6; ++c)
        table_->setColumnWidth(c, widths[c]);
    // Editing happens in the cell widgets, so the table's own item editor stays off. Whole-row
    // selection gives Delete its rows.
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setStyleSheet(QStringLiteral("background:#ffffff; color:#1e2d4a;"));
    layout->addWidget(table_, 1);

    auto* rows_bar = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("+ Add Row"));
    auto* del = new QPushButton(QStringLiteral("Delete"));
    rows_bar->addWidget(add);
    rows_bar->addWidget(del);
    rows_bar->addStretch();
    layout->addLayout(rows_bar);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    generate_ = new QPushButton(QStringLiteral("Generate && Save"));
    generate_->setStyleSheet(QStringLiteral("QPushButton{background:") + QLatin1StringView(C_ACCENT) +
                             QStringLiteral(";color:white;font-weight:bold;padding:5px 14px;}"));
    buttons->addWidget(cancel);
    buttons->addWidget(generate_);
    layout->addLayout(buttons);

    // The lambda drops the bool that `clicked` carries and calls `_add_row` with its default
    // arguments.
    connect(add, &QPushButton::clicked, this, [this] { _add_row(); });
    connect(del, &QPushButton::clicked, this, &AutoAnalogScaleDialog::_delete_rows);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(generate_, &QPushButton::clicked, this, &AutoAnalogScaleDialog::_generate);

    // Must come last, because loading writes to the name field and the table built above.
    if (existing_source && !existing_source->empty())
        _load_existing_source(*existing_source);
}

// Appends one row and returns its index. The column order fixed here (0 include, 1 raw tag, 2 to 5
// limits, 6 scaled tag) is what the accessors, `_generate` and the header labels rely on, so a
// moved column has to change in all of them.
int AutoAnalogScaleDialog::_add_row(const QString& raw_tag, double raw_min, double raw_max, double eu_min,
                                    double eu_max, const QString& scaled_tag, bool include)
{
    const int r = table_->rowCount();
    table_->insertRow(r);
    // A cell widget fills its cell, so the check box sits in a holder whose layout centres it.
    // That is why `include_box` searches the holder's children instead of casting the cell widget.
    auto* box_holder = new QWidget;
    auto* box_layout = new QHBoxLayout(box_holder);
    box_layout->setContentsMargins(0, 0, 0, 0);
    box_layout->setAlignment(Qt::AlignCenter);
    auto* box = new QCheckBox;
    box->setChecked(include);
    box_layout->addWidget(box);
    table_->setCellWidget(r, 0, box_holder);
    auto* field = new widgets::TagField(tag_source_, add_tags_, prompter_, raw_tag);
    table_->setCellWidget(r, 1, field);
    // Limits land in columns 2 to 5 in the order raw min, raw max, EU min, EU max.
    const double limits[] = {raw_min, raw_max, eu_min, eu_max};
    for (int c = 0; c < 4; ++c)
        table_->setCellWidget(r, 2 + c, make_spin(limits[c]));
    auto* scaled = new QLineEdit(scaled_tag);
    table_->setCellWidget(r, 6, scaled);
    // Connected once both fields hold their text, so building a row suggests nothing.
    connect(field->edit(), &QLineEdit::textChanged, scaled, [scaled](const QString& raw) {
        // Suggests a name only while the scaled field is blank, so a name already there is kept.
        // Setting "AI_1" as the raw tag in one go gives "AI_1_Scaled"; changing it to "AI_2"
        // afterwards leaves that name alone.
        if (scaled->text().trimmed().isEmpty() && !raw.trimmed().isEmpty())
            scaled->setText(raw.trimmed() + QStringLiteral("_Scaled"));
    });
    return r;
}

QCheckBox* AutoAnalogScaleDialog::include_box(int row) const
{
    QWidget* holder = table_->cellWidget(row, 0);
    return holder ? holder->findChild<QCheckBox*>() : nullptr;
}

widgets::TagField* AutoAnalogScaleDialog::raw_field(int row) const
{
    return qobject_cast<widgets::TagField*>(table_->cellWidget(row, 1));
}

// `column` is expected to be 2 to 5; a cell holding another kind of widget gives null through the
// cast.
QDoubleSpinBox* AutoAnalogScaleDialog::spin(int row, int column) const
{
    return qobject_cast<QDoubleSpinBox*>(table_->cellWidget(row, column));
}

QLineEdit* AutoAnalogScaleDialog::scaled_edit(int row) const
{
    return qobject_cast<QLineEdit*>(table_->cellWidget(row, 6));
}

// A row without a check box counts as not included, which makes `_generate` skip it before it
// touches the other cells.
bool AutoAnalogScaleDialog::_row_included(int row) const
{
    const QCheckBox* box = include_box(row);
    return box && box->isChecked();
}

void AutoAnalogScaleDialog::_delete_rows()
{
    // Row selection yields one index per column, so the set reduces them to distinct row numbers.
    QSet<int> rows;
    for (const QModelIndex& index : table_->selectionModel()->selectedIndexes())
        rows.insert(index.row());
    QList<int> sorted(rows.begin(), rows.end());
    // Removes from the bottom up, since each removal shifts the rows below it. With rows 1 and 3
    // selected, removing 1 first would move the old row 3 to index 2, and the next removal would
    // hit the wrong row.
    std::sort(sorted.begin(), sorted.end(), std::greater<int>());
    for (const int r : sorted)
        table_->removeRow(r);
}

void AutoAnalogScaleDialog::_load_existing_source(const Dict& source)
{
    const QString name = text_of(source, u"name");
    // An empty or missing name leaves the default that the constructor put in the field.
    if (!name.isEmpty())
        name_edit_->setText(name);
    const Value inputs = source.get(u"inputs");
    if (!inputs.is_list())
        return;
    for (const Value& v : inputs.as_list()) {
        // An entry that isn't a dict still becomes a row, with blank tags and both ranges at 0 to
        // 100. Rows come back checked because `_generate` stores checked rows only.
        const Dict row = v.is_dict() ? v.as_dict() : Dict();
        _add_row(text_of(row, u"raw_tag"), number_of(row, u"raw_min", 0.0), number_of(row, u"raw_max", 100.0),
                 number_of(row, u"eu_min", 0.0), number_of(row, u"eu_max", 100.0), text_of(row, u"scaled_tag"), true);
    }
}

void AutoAnalogScaleDialog::refuse(const QString& text)
{
    prompter_.information(this, QString::fromUtf16(ANALOG_SCALE_TITLE), text);
}

// Stops at the first problem, so the user sees one message at a time. `inputs` is local until the
// end, which means a refusal halfway through leaves `result_` as it was.
void AutoAnalogScaleDialog::_generate()
{
    List inputs;
    for (int r = 0; r < table_->rowCount(); ++r) {
        if (!_row_included(r))
            continue;
        // Counts table rows from 1, unchecked ones included: if the first row is unchecked, a
        // problem in the second is still reported as "Row 2", matching what the user sees.
        const QString label = QStringLiteral("Row ") + QString::number(r + 1);
        const QString raw = raw_field(r)->value();
        const QString scaled = scaled_edit(r)->text().trimmed();
        if (raw.isEmpty())
            return refuse(label + QStringLiteral(": set a Raw Input Tag before generating."));
        if (scaled.isEmpty())
            return refuse(label + QStringLiteral(": set a Scaled Output Tag before generating."));
        const double raw_min = spin(r, 2)->value(), raw_max = spin(r, 3)->value();
        // The scaling divides by RawMax − RawMin, so equal limits would divide by zero. Exact
        // comparison works because the spin boxes round to three decimals: 4.0001 and 4.0002 both
        // read 4 and are refused. A reversed range such as 100 to 0 passes.
        if (raw_max == raw_min)
            return refuse(label + QStringLiteral(": Raw Max must be different from Raw Min."));
        inputs.append(Value(Dict{{QStringLiteral("raw_tag"), Value(raw)},
                                 {QStringLiteral("raw_min"), Value(raw_min)},
                                 {QStringLiteral("raw_max"), Value(raw_max)},
                                 {QStringLiteral("eu_min"), Value(spin(r, 4)->value())},
                                 {QStringLiteral("eu_max"), Value(spin(r, 5)->value())},
                                 {QStringLiteral("scaled_tag"), Value(scaled)}}));
    }
    // Reached with an empty list both when the table has no rows and when none is checked.
    if (inputs.empty())
        return refuse(QStringLiteral("Check at least one Analog Input row before generating."));
    QString name = name_edit_->text().trimmed();
    if (name.isEmpty())
        name = QString::fromUtf16(logic::codegen::ANALOG_SCALE_DEFAULT_NAME);
    // Set before `accept()`, so the result is already there for whatever reacts to the dialog
    // being accepted.
    result_ = Dict{{QStringLiteral("name"), Value(name)}, {QStringLiteral("inputs"), Value(inputs)}};
    accept();
}

}  // namespace hmi::autogen
