// RecipeWidget ("RecipeWidget"): the operator's recipe panel. A Database
// combo lists the project's recipe profiles by name; an editable Recipe
// combo lists the ids stored in the chosen profile's database and takes a
// typed one; Load, Save and Edit ask the project's recipe host (through the
// request signals, which the window and a popup pass on) and a status line
// shows what the host posts back.
//
// The Recipe combo follows the profile's Recipe ID Tag both ways: a
// committed id is written to that tag, and a value the tag receives shows in
// the combo without being written back. The ids are read from the host on a
// refresh only (leaving Edit mode, a database picked, the host's request);
// a database that cannot be read leaves the list empty and is logged.
//
// The profiles and databases come from the recipe host the canvas's store
// lookup finds, so a panel in a popup sees the same project; a canvas with
// no host leaves the panel quiet (no profiles, requests do nothing).
#pragma once

#include "core/value.h"
#include "runtime/recipe_host.h"
#include "widgets/base/hmi_widget.h"

#include <optional>
#include <utility>

class QComboBox;
class QLabel;
class QPushButton;

namespace hmi::widgets {

class RecipeWidget : public HMIWidget, public RecipePanel {
    Q_OBJECT

public:
    static constexpr QStringView TYPE = u"RecipeWidget";
    // The newest rows whose ids are listed.
    static constexpr std::int64_t ID_ROWS = 1000;

    explicit RecipeWidget(QWidget* parent = nullptr);

    QString typeName() const override { return TYPE.toString(); }
    Dict to_dict() const override;
    void from_dict(const Dict& d) override;
    void set_edit_mode(bool on) override;
    void _update_fonts() override;
    // The Recipe ID Tag of every profile (the selection may change at any time).
    QSet<QString> all_tags() const override;
    void receive_tag(const QString& tag_name, const Value& value) override;

    Q_INVOKABLE void refresh_labels();

    // --- RecipePanel ----------------------------------------------------------
    bool showing_profile(const QString& profile) const override;
    void show_status(const QString& text) override;
    void refresh_recipe_ids() override { _refresh_recipe_ids(); }
    Q_INVOKABLE void _refresh_databases() override;

    List edit_allowed_groups;

    QComboBox* database_combo() const { return _cb_db; }
    QComboBox* recipe_combo() const { return _cb_id; }
    QPushButton* load_button() const { return _btn_load; }
    QPushButton* save_button() const { return _btn_save; }
    QPushButton* edit_button() const { return _btn_edit; }
    QLabel* title_label() const { return _lbl_title; }
    QLabel* status_label() const { return _lbl_status; }

    void _refresh_recipe_ids();
    void _on_id_activated(const QString& text);
    void _on_load_clicked();
    void _on_save_clicked();
    void _on_edit_clicked();

signals:
    void recipe_save_requested(const QString& profile, const QString& recipe_id);
    void recipe_load_requested(const QString& profile, const QString& recipe_id);
    void recipe_edit_requested(const QString& profile, bool read_only);
    void write_tag(const QString& tag, const hmi::Value& value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    RecipeHost* _host() const;
    List _profiles() const;
    std::optional<Dict> _current_profile() const;
    // The profile and the stripped id a Load or Save acts on; none in Edit
    // mode, without a profile or with a blank id.
    std::optional<std::pair<Dict, QString>> _request_target() const;
    void _sync_id_to_tag(const std::optional<Dict>& profile, const QString& id);

    QLabel* _lbl_title = nullptr;
    QComboBox* _cb_db = nullptr;
    QComboBox* _cb_id = nullptr;
    QPushButton* _btn_load = nullptr;
    QPushButton* _btn_save = nullptr;
    QPushButton* _btn_edit = nullptr;
    QLabel* _lbl_status = nullptr;
};

}  // namespace hmi::widgets
