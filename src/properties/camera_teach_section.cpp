#include "properties/camera_teach_section.h"

#include "dialogs/prompter.h"
#include "dialogs/vision/view_master_dialog.h"
#include "properties/properties_panel.h"
#include "properties/property_style.h"
#include "widgets/types/camera_widget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>
#include <memory>

namespace hmi {

using widgets::CameraWidget;

namespace {

QString program_name(const Value& program, const QString& missing)
{
    if (!program.is_dict() || !program.as_dict().contains(u"name"))
        return missing;
    return program.as_dict().get(u"name").to_text();
}

// The selected program's record: valid while 0 <= index < programs.
std::optional<Dict> selected_program(const CameraWidget* w, int index)
{
    if (!w || index < 0 || index >= w->teach_programs.size())
        return std::nullopt;
    const Value& p = w->teach_programs[index];
    if (!p.is_dict())
        return std::nullopt;
    return p.as_dict();
}

}  // namespace

void refresh_teach_program_combo(QComboBox* cb_program, const CameraWidget* w, std::optional<int> keep_index)
{
    const QSignalBlocker block(cb_program);
    cb_program->clear();
    const List& programs = w->teach_programs;
    for (const Value& p : programs)
        cb_program->addItem(program_name(p, QStringLiteral("(unnamed)")));
    if (programs.empty())
        return;
    const std::int64_t last = programs.size() - 1;
    if (keep_index) {
        cb_program->setCurrentIndex(int(std::clamp<std::int64_t>(*keep_index, 0, last)));
        return;
    }
    // A stored active index outside the list names no program: Run mode runs
    // none, so none is shown.
    const std::optional<std::int64_t> active = w->teach_active_program_index.to_int_exact();
    cb_program->setCurrentIndex(active && *active >= 0 && *active <= last ? int(*active) : -1);
}

void build_teach_section(PropertiesPanel& panel, QFormLayout* form, CameraWidget* w, QComboBox* cb_source)
{
    QFormLayout* gf = panel._add_group(form, QStringLiteral("Teach"));
    gf->setRowWrapPolicy(QFormLayout::WrapLongRows);
    auto* group = qobject_cast<QGroupBox*>(gf->parentWidget());
    QWidget* in = gf->parentWidget();
    const QPointer<CameraWidget> cam(w);
    const std::uint64_t generation = panel.form_generation();

    gf->addRow(QString(), panel._hint_label(QStringLiteral(
                              "USB Camera only -- a PROGRAM is one captured reference (\"master\") image plus one "
                              "or more taught regions on it (Color or Shape). Compares the ACTIVE program's regions "
                              "against every processed frame (runs alongside Color Detection/Object Counting above, "
                              "on the same Continuous/Trigger timing)."),
                              in));
    auto* enable = new QCheckBox(QStringLiteral("Enable Teach Comparison"), in);
    enable->setChecked(w->teach_enabled);
    gf->addRow(enable);

    QList<QWidget*> program_rows;
    const auto hint_row = [&](const QString& text) {
        QLabel* hint = panel._hint_label(text, in);
        gf->addRow(QString(), hint);
        program_rows << hint;
    };
    hint_row(QStringLiteral("To teach a NEW program (or re-teach one under the same name): enter Run mode (F5), "
                            "then click the \"\U0001F3AF Teach\u2026\" button that appears on the camera's own live "
                            "feed."));
    QComboBox* cb_program = panel._styled_combo(QStringList(), in);
    refresh_teach_program_combo(cb_program, w);
    gf->addRow(QStringLiteral("Program:"), cb_program);
    program_rows << cb_program;
    hint_row(QStringLiteral("Selecting a program here also sets it as the DEFAULT active program (used when "
                            "there's no Program Select tag, or its value doesn't match any program below)."));
    auto* view = new QPushButton(QStringLiteral("View Master\u2026"), in);
    view->setStyleSheet(QString::fromLatin1(BROWSE_SS));
    gf->addRow(view);
    program_rows << view;
    auto* edit_box = new QWidget(in);
    auto* edit_lay = new QHBoxLayout(edit_box);
    edit_lay->setContentsMargins(0, 0, 0, 0);
    auto* rename = new QPushButton(QStringLiteral("Rename\u2026"), edit_box);
    rename->setStyleSheet(QString::fromLatin1(BROWSE_SS));
    auto* remove = new QPushButton(QStringLiteral("Delete"), edit_box);
    remove->setStyleSheet(QStringLiteral("background:#fde8e8; color:#c53030; border:1px solid #f4b8b8; "
                                         "border-radius:3px; padding:1px 6px; font-size:9pt;"));
    edit_lay->addWidget(rename);
    edit_lay->addWidget(remove);
    gf->addRow(edit_box);
    program_rows << edit_box;

    QLineEdit* result_tag =
        panel._tag_row(gf, QStringLiteral("Result tag:"), QString(), [](const QString&) {}, panel.browse_fn());
    result_tag->setToolTip(QStringLiteral("BOOL -- AND of every region's match, for the selected program."));
    program_rows << result_tag->parentWidget();
    QLineEdit* score_tag =
        panel._tag_row(gf, QStringLiteral("Score tag:"), QString(), [](const QString&) {}, panel.browse_fn());
    score_tag->setToolTip(QStringLiteral("REAL -- average of every region's score, for the selected program."));
    program_rows << score_tag->parentWidget();

    const auto refresh_tag_fields = [cam, cb_program, result_tag, score_tag] {
        const std::optional<Dict> p = selected_program(cam, cb_program->currentIndex());
        result_tag->setText(p ? p->get(u"result_tag", Value(QString())).to_text() : QString());
        score_tag->setText(p ? p->get(u"score_tag", Value(QString())).to_text() : QString());
    };
    refresh_tag_fields();
    // The program's own record changes in place; the edit stays on this
    // camera (the panel never copies teach_programs to the selection).
    const auto commit_program_key = [&panel, cam, cb_program](const QString& key, QLineEdit* field) {
        return [&panel, cam, cb_program, key, field] {
            const int index = cb_program->currentIndex();
            if (!selected_program(cam, index))
                return;
            const QString text = field->text();
            panel._apply([cam, index, key, text] {
                if (std::optional<Dict> p = selected_program(cam, index))
                    p->set(key, Value(text));
            }, EditKind::TagPick);
        };
    };
    QObject::connect(result_tag, &QLineEdit::editingFinished, result_tag,
                     commit_program_key(QStringLiteral("result_tag"), result_tag));
    QObject::connect(score_tag, &QLineEdit::editingFinished, score_tag,
                     commit_program_key(QStringLiteral("score_tag"), score_tag));
    QObject::connect(cb_program, &QComboBox::currentIndexChanged, cb_program,
                     [&panel, cam, refresh_tag_fields](int idx) {
                         if (cam && idx >= 0 && idx < cam->teach_programs.size())
                             panel._apply([cam, idx] {
                                 if (cam)
                                     cam->teach_active_program_index = Value(std::int64_t(idx));
                             });
                         refresh_tag_fields();
                     });

    // A camera tag row: the text stored exactly as typed.
    const auto camera_tag_row = [&panel, gf, cam](const QString& label, QString CameraWidget::*key) {
        return panel._tag_row(
            gf, label, cam->*key,
            [&panel, cam, key](const QString& v) {
                panel._apply([cam, key, v] {
                    if (cam)
                        (*cam).*key = v;
                }, EditKind::TagPick);
            },
            panel.browse_fn());
    };
    QLineEdit* select_tag =
        camera_tag_row(QStringLiteral("Program Select tag:"), &CameraWidget::teach_program_select_tag);
    program_rows << select_tag->parentWidget();
    hint_row(QStringLiteral("Optional INT tag -- picks the active program by its position in the list above (0 = "
                            "first), overriding the default whenever its value is a valid index."));
    QLineEdit* name_tag =
        camera_tag_row(QStringLiteral("Program name tag:"), &CameraWidget::teach_active_program_name_tag);
    name_tag->setToolTip(QStringLiteral("STRING -- name of whichever program actually ran."));
    program_rows << name_tag->parentWidget();

    QObject::connect(view, &QPushButton::clicked, view, [&panel, cam, cb_program] {
        if (!cam || cam->teach_programs.empty())
            return;
        auto* dialog = new widgets::ViewMasterDialog(cam, &panel, cb_program->currentIndex());
        const QPointer<QDialog> guard(dialog);
        panel.prompter().exec(dialog);
        delete guard.data();
    });
    QObject::connect(rename, &QPushButton::clicked, rename,
                     [&panel, cam, cb_program, refresh_tag_fields, generation] {
                         const int index = cb_program->currentIndex();
                         const std::optional<Dict> p = selected_program(cam, index);
                         if (!p)
                             return;
                         const std::optional<QString> text = panel.prompter().get_text(
                             &panel, QStringLiteral("Rename Program"), QStringLiteral("Program name:"),
                             program_name(Value(*p), QString()));
                         if (!text || !panel._still_shows(cam, generation))
                             return;
                         const QString name = text->trimmed();
                         if (name.isEmpty())
                             return;
                         panel._apply([cam, index, name] {
                             if (std::optional<Dict> program = selected_program(cam, index))
                                 program->set(QStringLiteral("name"), Value(name));
                         });
                         refresh_teach_program_combo(cb_program, cam, index);
                         refresh_tag_fields();
                     });
    QObject::connect(remove, &QPushButton::clicked, remove,
                     [&panel, cam, cb_program, refresh_tag_fields, generation] {
                         const int index = cb_program->currentIndex();
                         const std::optional<Dict> p = selected_program(cam, index);
                         if (!p)
                             return;
                         const auto answer = panel.prompter().question(
                             &panel, QStringLiteral("Delete Program"),
                             QStringLiteral("Delete program \"") + program_name(Value(*p), QString()) +
                                 QStringLiteral("\"? This cannot be undone."));
                         if (answer != QMessageBox::Yes || !panel._still_shows(cam, generation))
                             return;
                         panel._apply([cam, index] {
                             if (!cam || index >= cam->teach_programs.size())
                                 return;
                             cam->teach_programs.remove_at(index);
                             const std::int64_t last = std::max<std::int64_t>(0, cam->teach_programs.size() - 1);
                             const std::int64_t active = cam->teach_active_program_index.to_int_exact().value_or(0);
                             cam->teach_active_program_index = Value(std::max<std::int64_t>(0, std::min(active, last)));
                         });
                         refresh_teach_program_combo(cb_program, cam);
                         refresh_tag_fields();
                     });

    const auto show_program_rows = [gf, program_rows](bool v) {
        for (QWidget* row : program_rows)
            gf->setRowVisible(row, v);
    };
    show_program_rows(w->teach_enabled);
    QObject::connect(enable, &QCheckBox::toggled, enable, [&panel, cam, show_program_rows](bool v) {
        if (cam)
            cam->teach_enabled = v;
        show_program_rows(v);
        panel._apply([] {});
    });
    if (group) {
        group->setVisible(w->source_type == u"USB Camera");
        QObject::connect(cb_source, &QComboBox::currentTextChanged, group,
                         [group](const QString& v) { group->setVisible(v == u"USB Camera"); });
    }
}

}  // namespace hmi
