// "Connection Settings", the dialog of Tools > Connect…: the project's one
// main PLC connection on four tabs (AB PLC, Siemens, Mitsubishi, Soft-PLC),
// each with an optional PLC Name that prefixes the tags it imports.
//
// The dialog connects nothing and writes nothing into the project. Confirmed,
// it emits connect_requested once with the current tab's driver type and
// request (features/main_connection/core/connection_request.h) and accepts;
// cancelled, it emits nothing. File dialogs and messages go through the
// prompter it is given.
#pragma once

#include "core/value.h"
#include "kit/tag_services.h"

#include <QDialog>
#include <QString>

#include <optional>


class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QWidget;

namespace hmi {

namespace widgets {
class Prompter;
}

class CommsDialog : public QDialog {
    Q_OBJECT

public:
    struct Options {
        bool runtime_mode = false;     // the deployed Runtime: "Connect", no note
        Dict existing_connection;      // the project's plc_connection record
        List known_tags;               // the project's tags
        bool is_connected = false;     // a main driver is set: other tabs locked
        List udt_defs;                 // the project's logic_udt_defs
        // The tag workbook reader; none: the Browse Excel buttons are off.
        SpreadsheetImport* spreadsheets = nullptr;
    };

    CommsDialog(widgets::Prompter& prompter, Options options, QWidget* parent = nullptr);

    // The PLC Name tooltip the three network tabs share.
    static QString plc_name_tooltip();

signals:
    void connect_requested(const QString& driver_type, const hmi::Dict& kwargs);

public slots:
    void _on_connect();
    void _browse_l5x();
    void _browse_ab_excel();
    void _browse_s7_csv();
    void _browse_mits_xml();
    void _browse_mits_csv();
    void _browse_soft_plc_excel();

public:
    void _prefill_from(const Dict& connection, const List& known_tags);
    void _parse_l5x(const QString& path);
    void _parse_ab_excel(const QString& path);
    void _parse_soft_plc_excel(const QString& path);
    // Shows the skipped rows and notes of a workbook import, if any.
    void _report_excel_import(const TagWorkbook& book);
    void _parse_s7_csv(const QString& path);
    void _import_mits(const QString& path, bool xml);
    void _refresh_mits_tag_preview(qsizetype n_skipped = 0);
    void _refresh_soft_plc_tag_preview();

    // State the imports fill (records without the prefix).
    List _udt_defs;
    List _ab_new_udt_defs;
    List _soft_plc_new_udt_defs;
    List _imported_tags;
    List _s7_imported_tags;
    List _mits_imported_tags;
    List _soft_plc_imported_tags;

    QTabWidget* _tabs = nullptr;
    QPushButton* _connect_btn = nullptr;
    QLabel* _note = nullptr;  // shown only in the designer

    QLineEdit* _ab_plc_name = nullptr;
    QLineEdit* _ab_host = nullptr;
    QSpinBox* _ab_slot = nullptr;
    QLineEdit* _ab_import_path = nullptr;
    QLabel* _ab_tag_count = nullptr;
    QListWidget* _ab_tag_list = nullptr;
    QPushButton* _ab_excel_btn = nullptr;

    QLineEdit* _s7_plc_name = nullptr;
    QLineEdit* _s7_host = nullptr;
    QSpinBox* _s7_rack = nullptr;
    QSpinBox* _s7_slot = nullptr;
    QLineEdit* _s7_csv_path = nullptr;
    QLabel* _s7_tag_count = nullptr;
    QListWidget* _s7_tag_list = nullptr;

    QLineEdit* _mits_plc_name = nullptr;
    QLineEdit* _mits_host = nullptr;
    QSpinBox* _mits_port = nullptr;
    QComboBox* _mits_series = nullptr;
    QLineEdit* _mits_import_path = nullptr;
    QLabel* _mits_tag_count = nullptr;
    QListWidget* _mits_tag_list = nullptr;

    QLineEdit* _soft_plc_name = nullptr;
    QLineEdit* _soft_plc_xlsx_path = nullptr;
    QLabel* _soft_plc_tag_count = nullptr;
    QListWidget* _soft_plc_tag_list = nullptr;
    QPushButton* _soft_plc_excel_btn = nullptr;

private:
    QWidget* _build_ab_tab();
    QWidget* _build_siemens_tab();
    QWidget* _build_mitsubishi_tab();
    QWidget* _build_soft_plc_tab();
    void _fill_ab_preview_from_records();
    void _fill_s7_preview();
    QString _open_file(const QString& title, const QString& filter);
    void _show_skipped(const QString& title, const QStringList& lines);
    // The workbook through the reader; none (after its warning) when it failed.
    std::optional<TagWorkbook> _read_workbook(const QString& path);

    widgets::Prompter& _prompter;
    SpreadsheetImport* _spreadsheets = nullptr;
};

// The module functions of the tab builders: a line edit with a text and an
// optional placeholder, and a spin box whose range is set before its value.
QLineEdit* _le(const QString& val = QString(), const QString& placeholder = QString());
QLineEdit* _le(qint64 val, const QString& placeholder = QString());
QSpinBox* _spin(int val, int mn, int mx);

}  // namespace hmi
