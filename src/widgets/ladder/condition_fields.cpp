/*
 * Builds a tag name field with a browse button, and a modal editor for one free-form Structured
 * Text condition, both fed with tag names from a TagSource. The field resolves its source at each
 * click and the completing editor at each request for names, while the modal editor resolves it
 * once, in its constructor. Condition text reaches the record only in accept(), so cancelling
 * leaves the record as it was.
 */
#include "widgets/ladder/condition_fields.h"

#include "dialogs/prompter.h"
#include "widgets/st/raw_st_editor.h"
#include "widgets/st/st_completing_editor.h"
#include "widgets/st/tag_completion.h"

#include <QDialogButtonBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace hmi::widgets {

TagField::TagField(TagSource tag_source, AddTagsFn add_tags, Prompter& prompter, const QString& initial,
                   QWidget* parent)
    : QWidget(parent)
    , tag_source_(std::move(tag_source))
    , add_tags_(std::move(add_tags))
    , prompter_(prompter)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    edit_ = new QLineEdit(initial, this);
    browse_ = new QPushButton(QStringLiteral("Browse\u2026"), this);
    // The stretch of 1 gives the text all spare width; the button keeps its own size.
    row->addWidget(edit_, 1);
    row->addWidget(browse_);
    connect(browse_, &QPushButton::clicked, this, &TagField::browse);
}

QString TagField::value() const
{
    return edit_->text().trimmed();
}

void TagField::browse()
{
    // Resolved at the click, so the picker gets what the source yields now, not what it yielded
    // when the field was built.
    const std::optional<QString> chosen = pick_tag(prompter_, this, resolve_tags(tag_source_), add_tags_, edit_->text());
    // No choice and an empty choice both leave the typed text alone.
    if (chosen && !chosen->isEmpty())
        edit_->setText(*chosen);
}

QPlainTextEdit* make_st_text_edit(const QString& initial, TagSource tag_source, QWidget* parent)
{
    auto* editor = new STCompletingEditor(
        initial,
        [source = std::move(tag_source)] {
            QStringList names;
            // Entries that are no records, or whose name is missing or no string, are left out of
            // the completion.
            for (const Value& t : resolve_tags(source))
                if (t.is_dict())
                    if (const Value* n = t.as_dict().find(u"name"); n != nullptr && n->is_string())
                        names << n->as_string();
            return names;
        },
        parent);
    editor->setFont(QFont(QStringLiteral("Consolas"), 10));
    editor->setFixedHeight(80);
    return editor;
}

RawConditionEditDialog::RawConditionEditDialog(Dict node, TagSource tag_source, AddTagsFn add_tags,
                                               Prompter& prompter, QWidget* parent)
    : QDialog(parent)
    , node_(std::move(node))
    , prompter_(prompter)
{
    setWindowTitle(QStringLiteral("Edit Raw ST Condition"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("ST boolean expression (no trailing ';' -- this is a\n"
                                                "condition term, not a statement):"),
                                 this));
    // A text that is missing or no string opens as an empty editor.
    const Value* text = node_.find(u"text");
    const QString initial = text != nullptr && text->is_string() ? text->as_string() : QString();
    editor_ = new RawStTextEdit(initial, named_tags(resolve_tags(tag_source)), prompter, std::move(add_tags), this);
    editor_->setFont(QFont(QStringLiteral("Consolas"), 10));
    editor_->setFixedHeight(80);
    layout->addWidget(editor_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &RawConditionEditDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void RawConditionEditDialog::accept()
{
    // Trimmed before the test, so an expression of blanks alone counts as empty. Returning without
    // QDialog::accept() is what keeps the editor open.
    const QString expr = editor_->toPlainText().trimmed();
    if (expr.isEmpty()) {
        prompter_.warning(this, QStringLiteral("Edit Raw ST Condition"), QStringLiteral("The expression is required."));
        return;
    }
    node_.set(QStringLiteral("type"), Value(QStringLiteral("raw")));
    node_.set(QStringLiteral("text"), Value(expr));
    QDialog::accept();
}

}  // namespace hmi::widgets
