// "Teach Program": the operator freezes the mirrored picture as the master
// ("Capture Master", "Back to Live"), drags regions on it, sets how each is
// compared and saves the whole as a TeachProgram record (result_program).
// The dialog never changes the camera's programs: the caller stores it.
#pragma once

#include "core/value.h"
#include "dialogs/vision/live_teach_dialog.h"

#include <optional>

class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace hmi::widgets {

// A region's row in the list: "Region 2: 120×80px, Shape, ≥72%, ±15px".
QString teach_region_row_text(const Dict& region);
// A threshold with no decimals, an exact half to the even neighbour.
QString threshold_text(double threshold);

class TeachDialog : public LiveTeachDialog {
    Q_OBJECT

public:
    TeachDialog(TeachFrameSource* camera_widget, Prompter& prompter, QWidget* parent = nullptr);

    // The saved program once accepted; no value before.
    std::optional<Dict> result_program;

    bool is_frozen() const { return _frozen; }
    const List& regions() const { return _regions; }

    RoiCanvas* _canvas = nullptr;
    QPushButton *_btn_capture = nullptr, *_btn_live = nullptr, *_btn_add = nullptr, *_btn_remove = nullptr,
                *_btn_save = nullptr, *_btn_cancel = nullptr;
    QLineEdit* _e_name = nullptr;
    QComboBox* _cb_detect = nullptr;
    QSpinBox* _s_tolerance = nullptr;
    QDoubleSpinBox* _s_threshold = nullptr;
    QSpinBox* _s_search_margin = nullptr;
    QLineEdit *_e_score_tag = nullptr, *_e_match_tag = nullptr;
    QListWidget* _list_regions = nullptr;
    QLineEdit *_e_prog_name = nullptr, *_e_result_tag = nullptr, *_e_prog_score_tag = nullptr;

    void _on_capture();
    void _on_back_to_live();
    void _on_add_region();
    void _on_remove_region();
    void _on_save();

protected:
    bool frozen() const override { return _frozen; }

private:
    void _refresh_region_list();
    void warn(const QString& text);

    bool _frozen = false;
    List _regions;
};

}  // namespace hmi::widgets
