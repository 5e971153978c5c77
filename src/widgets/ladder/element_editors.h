// The modal editors of rung elements: the condition leaves (contact,
// compare, function-block bit; the raw condition editor is in
// condition_fields.h), the outputs (coil, timer, counter, raw ST action) and
// the motion instruction. Each edits its record in place and only on a valid
// OK: keys it already holds keep their place, new ones are appended, other
// keys stay. A refused input shows a warning titled with the dialog's title
// and leaves the dialog open; Cancel writes nothing. GUI thread only.
#pragma once

#include "core/value.h"
#include "widgets/ladder/condition_fields.h"

#include <QDialog>
#include <QHash>

#include <functional>
#include <map>

class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

namespace hmi::widgets::ladder {

class Ctx;

class ContactEditDialog : public QDialog {
    Q_OBJECT
public:
    ContactEditDialog(Dict node, TagSource tag_source, AddTagsFn add_tags, Prompter& prompter,
                      QWidget* parent = nullptr);
    void accept() override;
    bool is_edge() const;

    TagField* tag() const { return tag_; }
    QComboBox* op() const { return op_; }
    QLabel* instance_label() const { return instance_label_; }
    QLineEdit* instance() const { return instance_; }
    // The routine whose other elements an instance name must not clash
    // with; without one, only reserved words are refused.
    void set_routine(const Value& routine) { routine_ = routine; }

private:
    void update_instance_visibility();

    Dict node_;
    Value routine_;
    Prompter& prompter_;
    TagField* tag_ = nullptr;
    QComboBox* op_ = nullptr;
    QLabel* instance_label_ = nullptr;
    QLineEdit* instance_ = nullptr;
};

class CompareEditDialog : public QDialog {
    Q_OBJECT
public:
    CompareEditDialog(Dict node, TagSource tag_source, AddTagsFn add_tags, Prompter& prompter,
                      QWidget* parent = nullptr);
    void accept() override;

    TagField* t1() const { return t1_; }
    QComboBox* opr() const { return opr_; }
    TagField* t2() const { return t2_; }

private:
    Dict node_;
    Prompter& prompter_;
    TagField* t1_ = nullptr;
    QComboBox* opr_ = nullptr;
    TagField* t2_ = nullptr;
};

class FbBitEditDialog : public QDialog {
    Q_OBJECT
public:
    FbBitEditDialog(Dict node, const QStringList& instance_names, Prompter& prompter, QWidget* parent = nullptr);
    void accept() override;

    QComboBox* instance() const { return instance_; }
    QComboBox* field() const { return field_; }

private:
    Dict node_;
    Prompter& prompter_;
    QComboBox* instance_ = nullptr;
    QComboBox* field_ = nullptr;
};

// The condition editors that take a tag source, by condition type
// ("contact", "compare", "raw"); "fb_bit" takes the instance names instead.
using LeafDialogFactory =
    std::function<QDialog*(Dict node, TagSource tag_source, AddTagsFn add_tags, Prompter& prompter, QWidget* parent)>;
const std::map<QString, LeafDialogFactory>& leaf_dialogs();

// Runs the editor of a condition record; true when it was accepted (the
// record then changed). No editor for another type: false.
bool open_leaf_editor(const QString& node_type, Dict node, const Ctx& ctx);

class CoilEditDialog : public QDialog {
    Q_OBJECT
public:
    CoilEditDialog(Dict out, TagSource tag_source, AddTagsFn add_tags, Prompter& prompter, QWidget* parent = nullptr);
    void accept() override;

    TagField* tag() const { return tag_; }
    QComboBox* op() const { return op_; }

private:
    Dict out_;
    Prompter& prompter_;
    TagField* tag_ = nullptr;
    QComboBox* op_ = nullptr;
};

class TimerEditDialog : public QDialog {
    Q_OBJECT
public:
    TimerEditDialog(Dict out, Prompter& prompter, QWidget* parent = nullptr);
    void accept() override;

    QLineEdit* instance() const { return instance_; }
    QComboBox* fb_type() const { return fb_type_; }
    QDoubleSpinBox* preset() const { return preset_; }
    void set_routine(const Value& routine) { routine_ = routine; }

private:
    Dict out_;
    Value routine_;
    Prompter& prompter_;
    QLineEdit* instance_ = nullptr;
    QComboBox* fb_type_ = nullptr;
    QDoubleSpinBox* preset_ = nullptr;
};

class CounterEditDialog : public QDialog {
    Q_OBJECT
public:
    CounterEditDialog(Dict out, TagSource tag_source, AddTagsFn add_tags, Prompter& prompter,
                      QWidget* parent = nullptr);
    void accept() override;

    QLineEdit* instance() const { return instance_; }
    QComboBox* fb_type() const { return fb_type_; }
    QSpinBox* preset() const { return preset_; }
    TagField* reset() const { return reset_; }
    TagField* acc_tag() const { return acc_tag_; }
    void set_routine(const Value& routine) { routine_ = routine; }

private:
    Dict out_;
    Value routine_;
    Prompter& prompter_;
    QLineEdit* instance_ = nullptr;
    QComboBox* fb_type_ = nullptr;
    QSpinBox* preset_ = nullptr;
    TagField* reset_ = nullptr;
    TagField* acc_tag_ = nullptr;
    // The reset field's text at opening: a stored reset condition that is
    // not a plain XIC contact is kept unless this text changes.
    QString reset_initial_;
    bool reset_changed_ = false;
};

class RawStEditDialog : public QDialog {
    Q_OBJECT
public:
    RawStEditDialog(Dict out, TagSource tag_source, AddTagsFn add_tags, Prompter& prompter,
                    QWidget* parent = nullptr);
    void accept() override;

    QPlainTextEdit* editor() const { return editor_; }

private:
    Dict out_;
    QPlainTextEdit* editor_ = nullptr;
};

class MotionEditDialog : public QDialog {
    Q_OBJECT
public:
    MotionEditDialog(Dict out, const Ctx& ctx, QWidget* parent = nullptr);
    void accept() override;

    QLineEdit* instance() const { return instance_; }
    QComboBox* fb_type() const { return fb_type_; }
    QComboBox* axis_name() const { return axis_name_; }
    TagField* axis_field(const QString& member) const { return axis_fields_.value(member); }
    QGroupBox* param_box() const { return param_box_; }
    QFormLayout* param_form() const { return param_form_; }
    TagField* position() const { return position_; }
    TagField* velocity() const { return velocity_; }
    TagField* acceleration() const { return acceleration_; }
    TagField* deceleration() const { return deceleration_; }

private:
    void update_param_visibility();
    void prefill_axis_tags(const QString& axis_name);

    Dict out_;
    const Ctx& ctx_;
    QLineEdit* instance_ = nullptr;
    QComboBox* fb_type_ = nullptr;
    QComboBox* axis_name_ = nullptr;
    QHash<QString, TagField*> axis_fields_;
    QGroupBox* param_box_ = nullptr;
    QFormLayout* param_form_ = nullptr;
    TagField* position_ = nullptr;
    TagField* velocity_ = nullptr;
    TagField* acceleration_ = nullptr;
    TagField* deceleration_ = nullptr;
};

// Shows or hides a form row: the field, and its label when it has one.
void set_form_row_visible(QFormLayout* form, QWidget* field, bool visible);

// Runs the editor of an output record by its type (any type not coil,
// timer, counter or motion gets the raw ST action editor); true when
// accepted.
bool open_output_editor(const QString& out_type, Dict out, const Ctx& ctx);

}  // namespace hmi::widgets::ladder
