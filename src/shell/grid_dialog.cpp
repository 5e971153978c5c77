#include "shell/grid_dialog.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "dialogs/check_box_style.h"
#include "shell/main_window.h"
#include "widgets/base/canvas.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

namespace hmi {

namespace {

constexpr int MAX_COLS = 52;
constexpr int MAX_ROWS = 100;
constexpr int MIN_ZONE_W = 30;
constexpr int MAX_ZONE_W = 800;
constexpr int MIN_ZONE_H = 20;
constexpr int MAX_ZONE_H = 600;
constexpr int MAX_DEVICE_PX = 8000;

const QString CUSTOM_ENTRY = QStringLiteral("\u2014 Custom (enter below) \u2014");
const QString FIELD_STYLE = QStringLiteral("background:#ffffff; color:#1e2d4a; border:1px solid #c8d0e0; padding:3px;");

// A stored logical size as a whole number of pixels.
int whole(double v, int fallback)
{
    const std::optional<std::int64_t> r = round_half_even_int(v);
    return r ? int(std::clamp<std::int64_t>(*r, 0, 1 << 20)) : fallback;
}

// The model id an entry carries, or none for the custom entry.
std::optional<std::int64_t> entry_id(const QComboBox* combo, int index)
{
    const QVariant data = combo->itemData(index);
    if (!data.isValid())
        return std::nullopt;
    return data.toLongLong();
}

}  // namespace

QString grid_fit_text(int cols, int rows, int zw, int zh, int dw, int dh)
{
    const std::int64_t aw = std::int64_t(cols) * zw;
    const std::int64_t ah = std::int64_t(rows) * zh;
    if (aw == dw && ah == dh)
        return QStringLiteral("Exact fit: %1\u00D7%2px").arg(aw).arg(ah);
    return QStringLiteral("Nearest fit: %1\u00D7%2px (target was %3\u00D7%4px \u2014 adjust Column/Row width to close "
                          "the gap)")
        .arg(aw)
        .arg(ah)
        .arg(dw)
        .arg(dh);
}

QSpinBox* GridDialog::spin(int value, int minimum, int maximum, int step)
{
    auto* s = new QSpinBox;
    s->setRange(minimum, maximum);
    s->setValue(value);  // the range clamps it
    s->setSingleStep(step);
    s->setStyleSheet(QStringLiteral("QSpinBox { ") + FIELD_STYLE + QStringLiteral(" }"));
    return s;
}

GridDialog::GridDialog(widgets::Canvas* canvas, QWidget* parent, const QString& current_model_name,
                       PanelModelSource models)
    : QDialog(parent), _source(std::move(models))
{
    setWindowTitle(QStringLiteral("Zone Grid Settings"));
    setMinimumWidth(320);
    setStyleSheet(QStringLiteral("* { background:%1; color:#1e2d4a; } ").arg(C_PANEL_BG) +
                  QLatin1StringView(widgets::CHECK_BOX_SS));
    auto* layout = new QVBoxLayout(this);

    // Panel model.
    auto* model_row = new QHBoxLayout;
    _model_combo = new QComboBox;
    _model_combo->setStyleSheet(QStringLiteral("QComboBox { ") + FIELD_STYLE + QStringLiteral(" }"));
    model_row->addWidget(_model_combo, 1);
    auto* manage = new QPushButton(QStringLiteral("Manage Models\u2026"));
    manage->setEnabled(bool(_source.manage_models));
    connect(manage, &QPushButton::clicked, this, &GridDialog::_on_manage_models);
    model_row->addWidget(manage);
    layout->addLayout(model_row);
    // Before the selection slot is connected and the device fields exist:
    // the saved model is preselected without a fit.
    _reload_model_combo(current_model_name);

    // Grid. Zone sizes are the logical ones the project stores.
    auto* grid_form = new QFormLayout;
    grid_form->setSpacing(8);
    _cols = spin(canvas->zone_cols, 1, MAX_COLS);
    _rows = spin(canvas->zone_rows, 1, MAX_ROWS);
    _zone_w = spin(whole(canvas->logical_zone_w(), DEFAULT_ZONE_W), MIN_ZONE_W, MAX_ZONE_W, 10);
    _zone_h = spin(whole(canvas->logical_zone_h(), DEFAULT_ZONE_H), MIN_ZONE_H, MAX_ZONE_H, 10);
    grid_form->addRow(QStringLiteral("Columns:"), _cols);
    grid_form->addRow(QStringLiteral("Rows:"), _rows);
    grid_form->addRow(QStringLiteral("Column width (px):"), _zone_w);
    grid_form->addRow(QStringLiteral("Row height (px):"), _zone_h);
    layout->addLayout(grid_form);

    _show_zones = new QCheckBox(QStringLiteral("Show Zone Grid (Edit mode)"));
    _show_zones->setChecked(canvas->show_zones);
    _show_zones->setToolTip(QStringLiteral("Shows/hides the column/row grid lines while editing. Purely a\n"
                                           "visual aid -- never shown in Run mode, regardless of this."));
    layout->addWidget(_show_zones);

    // Target device.
    auto* device_form = new QFormLayout;
    device_form->setSpacing(8);
    const QString device_tip =
        QStringLiteral("Enter your target screen's resolution to auto-calculate Columns/Rows above from the current "
                       "Column/Row size.\nLeave at 0 to set Columns/Rows manually instead.");
    _device_w = spin(0, 0, MAX_DEVICE_PX, 10);
    _device_h = spin(0, 0, MAX_DEVICE_PX, 10);
    _device_w->setToolTip(device_tip);
    _device_h->setToolTip(device_tip);
    device_form->addRow(QStringLiteral("Device width (px):"), _device_w);
    device_form->addRow(QStringLiteral("Device height (px):"), _device_h);
    layout->addLayout(device_form);

    // The saved model's resolution shows from the start; its counts stay as
    // the project has them until something is changed.
    if (const std::optional<std::int64_t> id = entry_id(_model_combo, _model_combo->currentIndex())) {
        for (const Value& model : _models) {
            if (integer(model, u"id") == *id) {
                _device_w->setValue(int(std::clamp<std::int64_t>(integer(model, u"width"), 0, MAX_DEVICE_PX)));
                _device_h->setValue(int(std::clamp<std::int64_t>(integer(model, u"height"), 0, MAX_DEVICE_PX)));
            }
        }
    }
    connect(_model_combo, &QComboBox::currentIndexChanged, this, &GridDialog::_on_model_selected);

    _lbl_fit_result = new QLabel;
    _lbl_fit_result->setStyleSheet(QStringLiteral("color:#5a6b8c; font-size:8pt;"));
    _lbl_fit_result->setWordWrap(true);
    layout->addWidget(_lbl_fit_result);

    // Editing the counts by hand never runs a fit.
    for (QSpinBox* s : {_device_w, _device_h, _zone_w, _zone_h})
        connect(s, &QSpinBox::valueChanged, this, &GridDialog::_recalc_from_device);
    _show_fit();

    _auto_size = new QCheckBox(QStringLiteral("Scale screen at launch (Run mode)"));
    _auto_size->setChecked(canvas->auto_display_sizing);
    _auto_size->setToolTip(QStringLiteral("When running, scale this screen by the fixed Scale value below\n"
                                          "instead of always showing it at the exact size configured above.\n"
                                          "A fixed manual value is used rather than an auto-computed fit,\n"
                                          "so the size is identical and predictable on every launch."));
    layout->addWidget(_auto_size);

    auto* scale_form = new QFormLayout;
    scale_form->setSpacing(8);
    _manual_scale = new QDoubleSpinBox;
    _manual_scale->setRange(0.1, 5.0);
    _manual_scale->setSingleStep(0.05);
    _manual_scale->setDecimals(2);
    _manual_scale->setValue(canvas->manual_scale != 0.0 ? canvas->manual_scale : 1.0);
    _manual_scale->setStyleSheet(QStringLiteral("QDoubleSpinBox { ") + FIELD_STYLE + QStringLiteral(" }"));
    _manual_scale->setToolTip(QStringLiteral("1.00 = exact configured size. E.g. 1.50 shows the screen at\n"
                                             "150% of that size on launch. Only applied when the checkbox\n"
                                             "above is on."));
    scale_form->addRow(QStringLiteral("Scale value:"), _manual_scale);
    layout->addLayout(scale_form);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->setStyleSheet(
        QStringLiteral("QPushButton { background:%1; color:#ffffff; padding:4px 14px; border-radius:4px; }")
            .arg(C_ACCENT));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void GridDialog::_reload_model_combo(const QString& prefer_name)
{
    const std::optional<std::int64_t> wanted =
        _model_combo->count() > 0 ? entry_id(_model_combo, _model_combo->currentIndex()) : std::nullopt;
    const QSignalBlocker block(_model_combo);
    _model_combo->clear();
    _model_combo->addItem(CUSTOM_ENTRY);
    _models = _source.list_models ? _source.list_models() : List();
    int restore = 0;
    int number = 0;
    for (const Value& model : _models) {
        ++number;
        const std::int64_t id = integer(model, u"id");
        const QString name = str(model, u"name");
        _model_combo->addItem(QStringLiteral("%1 (%2 x %3)")
                                  .arg(name)
                                  .arg(integer(model, u"width"))
                                  .arg(integer(model, u"height")),
                              QVariant::fromValue<qlonglong>(id));
        // Later reloads follow the id (a renamed model stays selected); the
        // first one finds the saved model by its name.
        if (wanted ? *wanted == id : (!prefer_name.isEmpty() && prefer_name == name))
            restore = number;
    }
    _model_combo->setCurrentIndex(restore);
}

void GridDialog::_on_manage_models()
{
    if (!_source.manage_models)
        return;
    _source.manage_models(this);
    // The device fields stay as they are, even when the model's resolution
    // was edited.
    _reload_model_combo();
}

void GridDialog::_on_model_selected(int index)
{
    const std::optional<std::int64_t> id = entry_id(_model_combo, index);
    if (!id)
        return;
    for (const Value& model : _models) {
        if (integer(model, u"id") == *id) {
            _device_w->setValue(int(std::clamp<std::int64_t>(integer(model, u"width"), 0, MAX_DEVICE_PX)));
            _device_h->setValue(int(std::clamp<std::int64_t>(integer(model, u"height"), 0, MAX_DEVICE_PX)));
            return;
        }
    }
}

void GridDialog::_recalc_from_device()
{
    const int dw = _device_w->value();
    const int dh = _device_h->value();
    if (dw <= 0 || dh <= 0) {
        _lbl_fit_result->clear();
        return;
    }
    const int zw = _zone_w->value();
    const int zh = _zone_h->value();
    {
        const QSignalBlocker block_cols(_cols);
        const QSignalBlocker block_rows(_rows);
        // The boxes clamp the counts to their ranges.
        _cols->setValue(zones_fitting_display(dw, _chrome.width, zw, 1 << 20));
        _rows->setValue(zones_fitting_display(dh, _chrome.height, zh, 1 << 20));
    }
    _show_fit();
}

void GridDialog::_show_fit()
{
    const int dw = _device_w->value();
    const int dh = _device_h->value();
    if (dw <= 0 || dh <= 0) {
        _lbl_fit_result->clear();
        return;
    }
    // The target is what the Run-mode window leaves of the display.
    _lbl_fit_result->setText(grid_fit_text(_cols->value(), _rows->value(), _zone_w->value(), _zone_h->value(),
                                           std::max(0, dw - _chrome.width), std::max(0, dh - _chrome.height)));
}

void GridDialog::set_display_chrome(DisplayChrome chrome)
{
    _chrome = chrome;
    _show_fit();
}

GridDialogValues GridDialog::values() const
{
    GridDialogValues v;
    v.cols = _cols->value();
    v.rows = _rows->value();
    v.zone_w = _zone_w->value();
    v.zone_h = _zone_h->value();
    v.auto_display_sizing = _auto_size->isChecked();
    v.manual_scale = _manual_scale->value();
    if (const std::optional<std::int64_t> id = entry_id(_model_combo, _model_combo->currentIndex())) {
        for (const Value& model : _models) {
            if (integer(model, u"id") == *id) {
                v.model_name = str(model, u"name");
                break;
            }
        }
    }
    v.show_zones = _show_zones->isChecked();
    return v;
}

}  // namespace hmi
