/*
 * Shows the server settings as widgets and turns them back into a record. The constructor builds
 * the controls from the stored record, then adds one checkable item per named tag; from there the
 * check marks are the state, and the three selection buttons just rewrite them. _on_save() reads
 * everything back from the widgets, so nothing of the stored record outlives a Save unless a
 * control carries it.
 */
#include "features/opcua_server/ui/opcua_server_dialog.h"

#include "core/port_setting.h"
#include "core/record.h"
#include "features/opcua_server/core/opcua_server_config.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <limits>

namespace hmi::opcua_server {

namespace {

// The sheet is set on the dialog and reaches its children, so each rule names a class: without the
// selectors the borders and backgrounds would land on every child widget.
const char* const STYLE_SHEET =
    "QDialog { background: #f5f6fa; color: #1e2d4a; }"
    "QSpinBox { background: #ffffff; color: #1e2d4a; border: 1px solid #c8d0e0;"
    " padding: 3px 6px; border-radius: 3px; }"
    "QSpinBox:focus { border: 1px solid #2563ab; }"
    "QLabel { color: #1e2d4a; }"
    "QListWidget { background: #ffffff; border: 1px solid #c8d0e0; color: #1e2d4a; }"
    "QListWidget::item:selected { background: #2563ab; color: #ffffff; }";

}  // namespace

OpcUaServerDialog::OpcUaServerDialog(const Dict& config, std::function<List()> tag_source,
                                     QSet<QString> soft_plc_tag_names, QWidget* parent)
    : QDialog(parent), _tag_source(std::move(tag_source)), _soft_plc_tag_names(std::move(soft_plc_tag_names))
{
    setWindowTitle(QStringLiteral("OPC-UA Server"));
    resize(520, 560);
    setStyleSheet(QString::fromLatin1(STYLE_SHEET));

    // Entries that are no strings are skipped. A stored name that the tag source does not offer
    // gets no item below, so the next Save drops it.
    QSet<QString> exposed;
    for (const Value& t : list_of(Value(config), u"tags"))
        if (t.is_string())
            exposed.insert(t.as_string());

    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        QStringLiteral("Exposes selected project tags so another device's Runtime can read/write them over the "
                       "network -- mainly for Soft-PLC/calculated tags, which have no real PLC another device "
                       "could otherwise dial into directly.\n\n"
                       "On the OTHER device, add an OPC-UA Data Exchange connection to "
                       "\"opc.tcp://<this device's IP>:<port>/tornelo/server/\" and address each tag as "
                       "\"ns=2;s=<TagName>\"."),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* form = new QFormLayout;
    _chk_enabled = new QCheckBox(QStringLiteral("Enable OPC-UA Server"), this);
    _chk_enabled->setChecked(Value(config).is_dict() && config.get(u"enabled").truthy());
    form->addRow(_chk_enabled);
    _spin_port = new QSpinBox(this);
    // The range comes before the value: a new QSpinBox stops at 99, so setting 4840 first would
    // leave 99. It is also what keeps the port saved by _on_save() within 1 to 65535.
    _spin_port->setRange(1, 65535);
    // The port the server uses: a stored setting that is no port number is
    // refused, and the window says so.
    const PortSetting port = port_setting(Value(config).is_dict() ? config.get(u"port") : Value(), DEFAULT_PORT);
    _spin_port->setValue(port.port);
    form->addRow(QStringLiteral("Port:"), _spin_port);
    layout->addLayout(form);
    // The label is created in either case and hidden when nothing was refused; a hidden widget
    // takes no room in the layout.
    _lbl_port_refused = new QLabel(port.refusal_text(QStringLiteral("OPC-UA Server")), this);
    _lbl_port_refused->setWordWrap(true);
    _lbl_port_refused->setVisible(port.was_refused());
    layout->addWidget(_lbl_port_refused);
    auto* access = new QLabel(
        QStringLiteral("The server listens on every network interface, without encryption or login: any device "
                       "that reaches this port can read and write the exposed tags. System tags and device tags "
                       "are exposed read-only. Integer tags (DINT included) and DATE_TIME are Int64 nodes, REAL "
                       "and LREAL Double, BOOL Boolean, STRING and any other type String."),
        this);
    access->setWordWrap(true);
    layout->addWidget(access);

    layout->addWidget(new QLabel(QStringLiteral("Tags to expose:"), this));
    _list = new QListWidget(this);
    layout->addWidget(_list, 1);

    auto* selection = new QHBoxLayout;
    auto* soft_plc = new QPushButton(QStringLiteral("Select Soft-PLC Tags"), this);
    soft_plc->setToolTip(QStringLiteral(
        "Checks every tag currently routed to this project's Soft-PLC connection (the only kind of tag with no "
        "other way to reach another device) and unchecks everything else."));
    auto* all = new QPushButton(QStringLiteral("Select All"), this);
    auto* none = new QPushButton(QStringLiteral("Select None"), this);
    selection->addWidget(soft_plc);
    selection->addWidget(all);
    selection->addWidget(none);
    selection->addStretch();
    layout->addLayout(selection);
    connect(soft_plc, &QPushButton::clicked, this, [this] { _select_soft_plc_tags(); });
    connect(all, &QPushButton::clicked, this, [this] { _set_all_checked(true); });
    connect(none, &QPushButton::clicked, this, [this] { _set_all_checked(false); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* save = new QPushButton(QStringLiteral("Save"), this);
    // As the default button, Save is also triggered by Enter in the port field.
    save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, [this] { _on_save(); });

    // Every record with a name is offered, in the source's order, twice when
    // it comes twice.
    const List tags = _tag_source ? _tag_source() : List();
    for (const Value& t : tags) {
        const QString name = str(t, u"name");
        if (name.isEmpty())
            continue;
        // The text is for display and carries the type, such as "Pump1  (BOOL)"; the bare name
        // goes into UserRole, which the Soft-PLC button and _on_save() read. Giving the list as
        // parent also appends the item.
        auto* item = new QListWidgetItem(name + QStringLiteral("  (") + str(t, u"data_type") + QLatin1Char(')'), _list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(exposed.contains(name) ? Qt::Checked : Qt::Unchecked);
        item->setData(Qt::UserRole, name);
    }
}

// Works on the check marks, not on the highlighted rows, and touches nothing but the list until
// Save.
void OpcUaServerDialog::_set_all_checked(bool checked)
{
    for (int i = 0; i < _list->count(); ++i)
        _list->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

// Sets each item both ways, so earlier check marks are lost. With an empty name set, as when the
// main connection is no soft PLC, it unchecks the whole list. The set was handed over when the
// dialog was built and is not renewed while it is open.
void OpcUaServerDialog::_select_soft_plc_tags()
{
    for (int i = 0; i < _list->count(); ++i) {
        QListWidgetItem* item = _list->item(i);
        item->setCheckState(_soft_plc_tag_names.contains(item->data(Qt::UserRole).toString()) ? Qt::Checked
                                                                                               : Qt::Unchecked);
    }
}

// Builds the tags in list order from the checked items. A name that is listed and checked twice is
// sent twice; the constructor's set folds it when the record is shown again.
void OpcUaServerDialog::_on_save()
{
    List tags;
    for (int i = 0; i < _list->count(); ++i) {
        QListWidgetItem* item = _list->item(i);
        if (item->checkState() == Qt::Checked)
            tags.append(Value(item->data(Qt::UserRole).toString()));
    }
    emit config_saved(Dict{{"enabled", Value(_chk_enabled->isChecked())},
                           {"port", Value(_spin_port->value())},
                           {"tags", Value(tags)}});
    accept();
}

}  // namespace hmi::opcua_server
