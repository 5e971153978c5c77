#include "widgets/base/dialog_popup.h"

#include "core/record.h"
#include "project/popup_layouts.h"
#include "widgets/base/canvas.h"
#include "widgets/base/hmi_widget.h"

#include <QMetaMethod>
#include <QScrollArea>
#include <QVBoxLayout>

#include <array>

namespace hmi::widgets {

namespace {

// The widget signals the popup passes on, each to its own signal or slot
// of the same arguments.
struct Forward {
    const char* widget_signal;  // normalized signature
    const char* popup_member;   // normalized signature of the popup's signal or slot
    bool slot;
};
constexpr std::array<Forward, 7> FORWARDS{{
    {"write_tag(QString,hmi::Value)", "write_tag_requested(QString,hmi::Value)", false},
    {"cell_write_request(QString,hmi::Value)", "write_tag_requested(QString,hmi::Value)", false},
    {"navigate_screen(int)", "navigate_screen_requested(int)", false},
    {"open_dialog_requested(int)", "open_dialog_requested(int)", false},
    {"close_dialog_requested()", "reject()", true},
    {"recipe_save_requested(QString,QString)", "recipe_save_requested(QString,QString)", false},
    {"recipe_load_requested(QString,QString)", "recipe_load_requested(QString,QString)", false},
}};
constexpr Forward RECIPE_EDIT{"recipe_edit_requested(QString,bool)", "recipe_edit_requested(QString,bool)", false};

std::int64_t id_of(const Dict& record)
{
    return record.get(u"dialog_id").to_int_exact().value_or(0);
}

// The stored layout, or an empty one for a dialog never designed.
Dict layout_of(const Dict& record)
{
    const Dict layout = dict_of(Value(record), u"canvas");
    if (layout.empty())
        return Dict{{QStringLiteral("widgets"), List()}};
    return layout;
}

}  // namespace

DialogPopup::DialogPopup(const Dict& record, QWidget* parent, Prompter* prompter,
                         const OperatorSession* operator_session, ComboItems* combo_items,
                         const ProjectSession* session)
    : QDialog(parent), dialog_id(id_of(record)), canvas(new Canvas(this))
{
    // A name that is there but empty gives an empty title.
    setWindowTitle(record.contains(u"name") ? str(Value(record), u"name") : QStringLiteral("Dialog"));
    setModal(false);
    const QSize size = popup_window_size(Value(record));
    resize(size);
    setStyleSheet(QStringLiteral("background:#eef1f8;"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea;
    _scroll->setWidgetResizable(false);
    _scroll->setStyleSheet(QStringLiteral("border:none; background:#d8dce8;"));

    // Run mode before anything is built: the widgets work and cannot be
    // selected or moved.
    canvas->show_zones = false;
    if (prompter)
        canvas->set_prompter(prompter);
    canvas->set_operator_session(operator_session);
    canvas->set_combo_items(combo_items);
    canvas->set_store_session(session);
    canvas->set_edit_mode(false);
    canvas->min_canvas_size = QSize(0, 0);
    canvas->load_dict(layout_of(record));
    // Exactly the dialog's size, whatever the grid asks for.
    canvas->setMinimumSize(0, 0);
    canvas->resize(size);

    _scroll->setWidget(canvas);
    layout->addWidget(_scroll);
    _wire_widgets();
}

void DialogPopup::_wire_widgets()
{
    const QMetaObject* own = metaObject();
    const auto forward = [&](QObject* widget, const Forward& f) {
        const QMetaObject* meta = widget->metaObject();
        const int sig = meta->indexOfSignal(f.widget_signal);
        if (sig < 0)
            return false;
        const int target = f.slot ? own->indexOfSlot(f.popup_member) : own->indexOfSignal(f.popup_member);
        QObject::connect(widget, meta->method(sig), this, own->method(target));
        return true;
    };
    for (HMIWidget* w : canvas->widgets()) {
        for (const Forward& f : FORWARDS)
            forward(w, f);
        if (forward(w, RECIPE_EDIT)) {
            // The widget finds the project's recipe profiles through the
            // popup's parent, so only now that it sits inside the popup.
            const QMetaObject* meta = w->metaObject();
            if (meta->indexOfMethod("_refresh_databases()") >= 0)
                QMetaObject::invokeMethod(w, "_refresh_databases", Qt::DirectConnection);
        }
    }
}

}  // namespace hmi::widgets
