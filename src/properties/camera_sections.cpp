#include "properties/camera_sections.h"

#include "properties/camera_teach_section.h"
#include "properties/properties_panel.h"
#include "properties/property_style.h"
#include "properties/section_registry.h"
#include "widgets/types/camera_widget.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace hmi {

using widgets::CameraWidget;
using widgets::HMIWidget;

namespace {

CameraVisionRows& vision_rows()
{
    static CameraVisionRows rows;
    return rows;
}

const QString NO_VIDEO = QStringLiteral("No video selected");

int held_int(const Value& v, int mn, int mx)
{
    const double d = v.is_bool() ? double(v.as_bool()) : v.to_double().value_or(mn);
    return int(std::clamp(d, double(mn), double(mx)));
}

QComboBox* choice(PropertiesPanel& panel, const QStringList& items, const QString& current, QFormLayout* in)
{
    QComboBox* cb = panel._styled_combo(items, in->parentWidget());
    const int at = cb->findText(current);
    if (at >= 0)
        cb->setCurrentIndex(at);
    return cb;
}

// A container with a horizontal layout without margins: the field of a row
// that is switched as a whole.
std::pair<QWidget*, QHBoxLayout*> row_box(QFormLayout* in)
{
    auto* box = new QWidget(in->parentWidget());
    auto* lay = new QHBoxLayout(box);
    lay->setContentsMargins(0, 0, 0, 0);
    return {box, lay};
}

void build_camera_section(PropertiesPanel& panel, QFormLayout* form, HMIWidget* widget)
{
    auto* w = qobject_cast<CameraWidget*>(widget);
    if (!w)
        return;
    const auto touch = [&panel] { panel._apply([] {}); };

    // --- Camera / Video --------------------------------------------------------
    QFormLayout* gf = panel._add_group(form, QStringLiteral("Camera / Video"));
    gf->addRow(QString(), panel._hint_label(QStringLiteral(
                              "The feed only opens in Run mode (F5) -- nothing is connected to while editing.")));
    QComboBox* cb_source = choice(panel, widgets::SOURCE_TYPES, w->source_type, gf);
    gf->addRow(QStringLiteral("Source:"), cb_source);

    auto [row_net, net_lay] = row_box(gf);
    QLineEdit* url = panel._styled_edit(w->network_url, row_net);
    url->setPlaceholderText(QStringLiteral("rtsp://user:pass@192.168.1.50:554/stream1  or  http://camera.local/video"));
    net_lay->addWidget(url);
    gf->addRow(QStringLiteral("URL:"), row_net);
    QObject::connect(url, &QLineEdit::editingFinished, url, [w, url, touch] {
        w->network_url = url->text();
        touch();
    });

    auto [row_usb, usb_lay] = row_box(gf);
    QSpinBox* usb = panel._ispin(held_int(w->usb_index, 0, 15), 0, 15, row_usb);
    usb_lay->addWidget(usb);
    usb_lay->addWidget(panel._hint_label(QStringLiteral("0 is usually the first/built-in camera."), row_usb));
    gf->addRow(QStringLiteral("Device #:"), row_usb);
    QObject::connect(usb, &QSpinBox::valueChanged, usb, [w, touch](int v) {
        w->usb_index = Value(v);
        touch();
    });

    auto [row_file, file_lay] = row_box(gf);
    file_lay->setSpacing(4);
    QLabel* file_label = panel._hint_label(w->video_name.isEmpty() ? NO_VIDEO : w->video_name, row_file);
    file_label->setStyleSheet(QStringLiteral("color:#1e2d4a; font-size:9pt;"));
    file_lay->addWidget(file_label, 1);
    auto* browse = new QPushButton(QStringLiteral("Browse\u2026"), row_file);
    browse->setStyleSheet(QString::fromLatin1(BROWSE_SS));
    auto* clear = new QPushButton(QStringLiteral("Clear"), row_file);
    clear->setStyleSheet(QStringLiteral("background:#fde8e8; color:#c53030; border:1px solid #f4b8b8; "
                                        "border-radius:3px; padding:1px 6px; font-size:9pt;"));
    file_lay->addWidget(browse);
    file_lay->addWidget(clear);
    gf->addRow(QStringLiteral("File:"), row_file);
    QObject::connect(browse, &QPushButton::clicked, browse, [w, file_label, touch] {
        w->browse_video();
        file_label->setText(w->video_name.isEmpty() ? NO_VIDEO : w->video_name);
        touch();
    });
    QObject::connect(clear, &QPushButton::clicked, clear, [w, file_label, touch] {
        w->clear_video();
        file_label->setText(NO_VIDEO);
        touch();
    });

    QComboBox* scale = choice(panel, widgets::CAMERA_SCALE_MODES, w->scale_mode, gf);
    gf->addRow(QStringLiteral("Scale mode:"), scale);
    QObject::connect(scale, &QComboBox::currentTextChanged, scale, [&panel, w](const QString& v) {
        panel._apply([w, v] { w->scale_mode = v; });
    });

    QLineEdit* keep = panel._tag_row(
        gf, QStringLiteral("Keep running (tag):"), w->keep_running_tag,
        [&panel, w](const QString& v) { panel._apply([w, v] { w->keep_running_tag = v; }); }, panel.browse_fn());
    QWidget* row_keep_running_tag = keep->parentWidget();
    QLabel* row_keep_running_hint = panel._hint_label(QStringLiteral(
        "BOOL tag, optional. While its live value is True, switching away from this widget's screen keeps the "
        "camera (and Vision Processing, if enabled) running in the background instead of stopping it -- picks "
        "back up instantly, no reconnect, when you return. Blank = today's behavior: stops the moment its "
        "screen isn't showing."));
    gf->addRow(QString(), row_keep_running_hint);

    const auto update_source_rows = [w, gf, row_net, row_usb, row_file, row_keep_running_tag,
                                     row_keep_running_hint] {
        const QString& s = w->source_type;
        gf->setRowVisible(row_net, s == u"Network Camera");
        gf->setRowVisible(row_usb, s == u"USB Camera");
        gf->setRowVisible(row_file, s == u"Video File");
        gf->setRowVisible(row_keep_running_tag, s == u"USB Camera");
        gf->setRowVisible(row_keep_running_hint, s == u"USB Camera");
    };
    update_source_rows();
    QObject::connect(cb_source, &QComboBox::currentTextChanged, cb_source,
                     [w, update_source_rows, touch](const QString& v) {
                         w->source_type = v;
                         update_source_rows();
                         touch();
                     });

    // --- Vision Processing -----------------------------------------------------
    QFormLayout* gf_vis = panel._add_group(form, QStringLiteral("Vision Processing"));
    auto* grp_vis = qobject_cast<QGroupBox*>(gf_vis->parentWidget());
    gf_vis->addRow(QString(), panel._hint_label(QStringLiteral(
                                  "USB Camera only -- runs on each Run-mode frame and writes results to the "
                                  "tags below (blank = don't write).")));
    // The tool blocks (colour detection, object counting, distance, OCR,
    // barcodes) go here, from the vision rows' file through
    // set_camera_vision_rows; they set their own first visibility.
    if (const CameraVisionRows& rows = vision_rows())
        rows(panel, gf_vis, w);

    QComboBox* cb_trigger_mode = choice(panel, widgets::TRIGGER_MODES, w->vision_trigger_mode, gf_vis);
    gf_vis->addRow(QStringLiteral("Process:"), cb_trigger_mode);
    QSpinBox* s_interval = panel._ispin(held_int(w->vision_interval_frames, 1, 30), 1, 30, gf_vis->parentWidget());
    s_interval->setToolTip(QStringLiteral(
        "Process every Nth frame instead of every frame -- keeps CPU cost down (especially on a Raspberry Pi) "
        "without slowing the live picture itself."));
    gf_vis->addRow(QStringLiteral("Process every N frames:"), s_interval);
    QObject::connect(s_interval, &QSpinBox::valueChanged, s_interval, [&panel, w](int v) {
        panel._apply([w, v] { w->vision_interval_frames = Value(v); });
    });
    QLineEdit* trigger = panel._tag_row(
        gf_vis, QStringLiteral("Trigger tag:"), w->vision_trigger_tag,
        [&panel, w](const QString& v) { panel._apply([w, v] { w->vision_trigger_tag = v; }); }, panel.browse_fn());
    QWidget* row_trigger_tag = trigger->parentWidget();
    QLabel* row_trigger_hint = panel._hint_label(QStringLiteral(
        "Captures and analyzes exactly one frame on each OFF->ON transition of this tag -- e.g. a PLC \"part in "
        "position\" sensor -- instead of continuously analyzing whatever's in view."));
    gf_vis->addRow(QString(), row_trigger_hint);
    const auto update_trigger_mode_rows = [w, gf_vis, s_interval, row_trigger_tag, row_trigger_hint] {
        const bool triggered = w->vision_trigger_mode == u"On Trigger Tag";
        gf_vis->setRowVisible(s_interval, !triggered);
        gf_vis->setRowVisible(row_trigger_tag, triggered);
        gf_vis->setRowVisible(row_trigger_hint, triggered);
    };
    update_trigger_mode_rows();
    QObject::connect(cb_trigger_mode, &QComboBox::currentTextChanged, cb_trigger_mode,
                     [w, update_trigger_mode_rows, touch](const QString& v) {
                         w->vision_trigger_mode = v;
                         update_trigger_mode_rows();
                         touch();
                     });
    if (grp_vis) {
        grp_vis->setVisible(w->source_type == u"USB Camera");
        QObject::connect(cb_source, &QComboBox::currentTextChanged, grp_vis,
                         [grp_vis](const QString& v) { grp_vis->setVisible(v == u"USB Camera"); });
    }
    // --- Teach -------------------------------------------------------------------
    build_teach_section(panel, form, w, cb_source);
}

}  // namespace

void set_camera_vision_rows(CameraVisionRows rows) { vision_rows() = std::move(rows); }

void add_camera_sections(SectionRegistry& registry)
{
    registry.add(QStringLiteral("CameraWidget"), build_camera_section);
}

}  // namespace hmi
