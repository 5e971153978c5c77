/*
 * Lets the user name the replacement tag and shows what a replace would change, without changing
 * anything itself. The text field is the single source of the name: typing, completion and the tag
 * browser all end in it, and each change disables Replace and restarts a timer. When the timer
 * fires, _update_preview does the dry run and alone decides whether Replace is enabled again. The
 * opener reads new_name() after the dialog is accepted and does the replacing.
 */
#include "features/xref/ui/replace_tag_dialog.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "dialogs/prompter.h"
#include "dialogs/tag_browser_dialog.h"
#include "features/xref/core/reference_rename.h"
#include "features/xref/ui/cross_reference_dialog.h"

#include <QCompleter>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace hmi {

namespace {

// The text is inserted as markup, so callers must escape names, types and error messages before
// passing them in.
QString warning_line(const QString& text)
{
    return QStringLiteral("<span style='color:") + QString::fromUtf8(xref::C_WARN) + QStringLiteral(";'>\u26A0 ") + text +
           QStringLiteral("</span>");
}

}  // namespace

ReplaceTagDialog::ReplaceTagDialog(const QString& old_name, ReplaceSupport support, widgets::Prompter& prompter,
                                   QWidget* parent)
    : QDialog(parent), _old(old_name), _support(std::move(support)), _prompter(prompter)
{
    // Read once, for the dialog's whole life: the completer, the type checks and the tag browser
    // all work on this list. Without the hook it stays empty, and any other name typed is then
    // reported as not existing if its dry run succeeds.
    if (_support.tags)
        _tags = _support.tags();
    for (const Value& t : _tags) {
        const QString name = str(t, u"name");
        if (!name.isEmpty() && t.is_dict())
            _by_name.insert(name, t.as_dict());
    }
    // Empty when the old tag is not in the list; the label then shows the name without a type in
    // brackets.
    const QString old_type = _by_name.contains(_old) ? str(Value(_by_name.value(_old)), u"data_type") : QString();

    setWindowTitle(QStringLiteral("Replace Tag \u2014 ") + _old);
    setMinimumWidth(460);
    setStyleSheet(QStringLiteral("background:") + QString::fromUtf8(xref::C_PANEL_BG) + QStringLiteral("; color:#1e2d4a;"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    // Names and types go into rich text escaped, so a name with "<" or "&"
    // shows as it is.
    QString replaced = QStringLiteral("<b>") + _old.toHtmlEscaped() + QStringLiteral("</b>");
    if (!old_type.isEmpty())
        replaced += QStringLiteral("  (") + old_type.toHtmlEscaped() + u')';
    auto* old_label = new QLabel(replaced, this);
    old_label->setTextFormat(Qt::RichText);
    form->addRow(QStringLiteral("Replace:"), old_label);

    auto* with_row = new QHBoxLayout;
    _edit = new QLineEdit(this);
    _edit->setPlaceholderText(QStringLiteral("New tag name\u2026"));
    _edit->setStyleSheet(QStringLiteral("background:#ffffff; border:1px solid #c8d0e0; padding:3px;"));
    QStringList names = _by_name.keys();
    // The completer offers names in list order. This order compares character codes, so "Zone"
    // comes before "alpha".
    std::sort(names.begin(), names.end());
    auto* completer = new QCompleter(names, _edit);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    // Matches anywhere in the name, so typing "speed" also offers "Motor1.Speed".
    completer->setFilterMode(Qt::MatchContains);
    _edit->setCompleter(completer);
    with_row->addWidget(_edit, 1);
    auto* browse = new QPushButton(QStringLiteral("Browse\u2026"), this);
    connect(browse, &QPushButton::clicked, this, [this] { _browse(); });
    with_row->addWidget(browse);
    form->addRow(QStringLiteral("With:"), with_row);

    _info = new QLabel(this);
    _info->setWordWrap(true);
    _info->setTextFormat(Qt::RichText);
    _info->setMinimumHeight(70);
    _info->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    layout->addWidget(_info);

    auto* note = new QLabel(QStringLiteral("'") + _old +
                                QStringLiteral("' itself stays in the Tag list (now unused) -- delete it from the "
                                               "Tags tab afterwards if you no longer need it."),
                            this);
    // The old name goes into this note unescaped, so the label must not interpret it as markup.
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color:#6680aa; font-size:8pt;"));
    layout->addWidget(note);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    _btn_ok = new QPushButton(QStringLiteral("Replace"), this);
    _btn_ok->setStyleSheet(QStringLiteral("QPushButton{background:") + QString::fromUtf8(xref::C_ACCENT) +
                           QStringLiteral(";color:white;padding:5px 16px;border-radius:4px;}"
                                          "QPushButton:disabled{background:#9fb3d1;}"));
    connect(_btn_ok, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(_btn_ok);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    // The dry run copies the whole project: it runs once per pause in
    // typing, never per keystroke.
    _preview_timer = new QTimer(this);
    // start() on a running timer begins the delay anew, so a burst of keystrokes leads to one
    // timeout, after the last of them.
    _preview_timer->setSingleShot(true);
    _preview_timer->setInterval(PREVIEW_DELAY_MS);
    connect(_preview_timer, &QTimer::timeout, this, [this] { _update_preview(); });
    // Replace is switched off at once, not at the timeout: until the next dry run the shown result
    // belongs to the previous text, and accepting then would pass on an unchecked name.
    connect(_edit, &QLineEdit::textChanged, this, [this] {
        _btn_ok->setEnabled(false);
        _preview_timer->start();
    });
    // Run directly for the still empty field, which shows the hint and disables Replace without
    // waiting for the timer.
    _update_preview();
}

// Both the dry run and the opener take the name from here, so the name that was previewed is the
// name that gets used.
QString ReplaceTagDialog::new_name() const
{
    return py_strip(_edit->text());
}

// Ends with Replace enabled only if the dry run found something to change. Each early return has
// to disable the button itself.
void ReplaceTagDialog::_update_preview()
{
    const QString name = new_name();
    if (name.isEmpty()) {
        _info->setText(QStringLiteral("Type or browse for the tag that should be used instead."));
        _btn_ok->setEnabled(false);
        return;
    }
    // An exact comparison: "motor1" is not the same tag as "Motor1" and goes on to the dry run.
    if (name == _old) {
        _info->setText(QStringLiteral("That's the same tag."));
        _btn_ok->setEnabled(false);
        return;
    }
    // Stays empty when there is no preview hook, which reads as nothing to replace and keeps the
    // button disabled.
    Dict impact;
    try {
        if (_support.preview)
            impact = _support.preview(_old, name);
    } catch (const std::exception& e) {
        _info->setText(warning_line(QStringLiteral("The dry run failed: ") + QString::fromUtf8(e.what()).toHtmlEscaped()));
        _btn_ok->setEnabled(false);
        return;
    }
    QStringList lines;
    if (!impact.empty()) {
        lines << QStringLiteral("<b>%1</b> reference(s) will change:").arg(total_count(impact));
        for (const auto& [category, n] : impact)
            lines << QStringLiteral("&nbsp;&nbsp;\u2022 ") + category.toHtmlEscaped() + QStringLiteral(": ") +
                         n.to_text();
    } else {
        lines << QStringLiteral("Nothing to replace \u2014 no references found.");
    }
    // Only a warning: a name that is not in the list can still be accepted if the dry run found
    // references.
    if (!_by_name.contains(name)) {
        lines << warning_line(u'\'' + name.toHtmlEscaped() + QStringLiteral("' is not an existing tag."));
    } else {
        const QString old_type =
            _by_name.contains(_old) ? str(Value(_by_name.value(_old)), u"data_type") : QString();
        const QString new_type = str(Value(_by_name.value(name)), u"data_type");
        // Types are compared without regard to case, so "REAL" and "real" agree while "INT" and
        // "REAL" give a warning. If either type is unknown, nothing is said. The button is not
        // affected.
        if (!old_type.isEmpty() && !new_type.isEmpty() && old_type.toLower() != new_type.toLower())
            lines << warning_line(QStringLiteral("Data type differs: ") + old_type.toHtmlEscaped() +
                                  QStringLiteral(" \u2192 ") + new_type.toHtmlEscaped() + u'.');
    }
    _info->setText(lines.join(QStringLiteral("<br>")));
    _btn_ok->setEnabled(!impact.empty());
}

void ReplaceTagDialog::_browse()
{
    // A child of this dialog, so it is destroyed along with it. That is why the early return below
    // needs no delete.
    QPointer<widgets::TagBrowserDialog> picker = new widgets::TagBrowserDialog(_tags, this, _prompter, {}, new_name());
    const QPointer<ReplaceTagDialog> alive(this);
    const int result = _prompter.exec(picker);
    if (!alive)
        return;
    // The choice must be read before the browser is deleted.
    const QString chosen = picker ? picker->selected() : QString();
    delete picker.data();
    // Setting the text takes the same way as typing: Replace goes off and the dry run follows
    // after the delay. Choosing the name already in the field changes no text, so the shown result
    // stays.
    if (result == QDialog::Accepted && !chosen.isEmpty())
        _edit->setText(chosen);
}

}  // namespace hmi
