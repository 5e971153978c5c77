// The UDT Types manager of the tag database: the project's user-defined
// types listed with their element and instance counts, added, edited in the
// member table editor, renamed there and deleted.
//
// Every change is made in the project's shared definition list at once. An
// edit whose removed elements would delete instance tags still referenced
// elsewhere is refused and undone, and so is one whose renamed elements
// would rename instance tags whose references cannot follow; a renamed type
// is renamed in the types that nest it. Everything else an edit means for instance tags and logic is
// recorded (renamed, member_renames, edited) for the caller to carry over
// after the dialog closes; Delete alone turns the type's instance tags into
// ordinary tags itself.
#pragma once

#include "core/value.h"
#include "features/tags/core/udt_types_book.h"
#include "features/tags/ui/udt_member_editor_dialog.h"
#include "project/tag_database.h"

#include <QDialog>

#include <functional>
#include <optional>

class QPushButton;
class QTableWidget;

namespace hmi::widgets {

class Prompter;

class UdtTypesManagerDialog : public QDialog {
    Q_OBJECT
public:
    using ReferenceFinder = std::function<TagReferenceMap(const QStringList& names)>;
    // Throws, changing nothing, where the references of tags renamed old to
    // new would have to follow and cannot. Unset: they always can.
    using RenameCheck = std::function<void(const RenameMap& mapping)>;

    UdtTypesManagerDialog(List udt_defs, List tags, QWidget* parent, ReferenceFinder find_references,
                          Prompter& prompter, UdtTextEditorFactory text_editor = {});

    const RenameMap& renamed() const { return _book.renamed; }
    const logic::MemberRenames& member_renames() const { return _book.member_renames; }
    const QStringList& edited() const { return _book.edited; }

    void set_rename_check(RenameCheck check) { _rename_check = std::move(check); }

    void _refresh(const QString& select_name = QString());
    std::optional<int> _selected() const;
    void _add();
    void _edit();
    bool _removal_allowed(const QString& old_name, const QString& new_name, const RenameMap& editor_renames);
    bool _renames_allowed(const QString& old_name, const QString& new_name, const RenameMap& editor_renames);
    void _rename_references(const QString& old, const QString& new_name);
    void _delete();

    QTableWidget* _table = nullptr;
    QPushButton* btn_add = nullptr;
    QPushButton* btn_edit = nullptr;
    QPushButton* btn_delete = nullptr;
    QPushButton* btn_close = nullptr;

private:
    // Runs the member table editor on a record; the editor's member renames
    // when it was accepted.
    std::optional<RenameMap> run_member_editor(const Dict& record);
    // The instance names of a type, under the name its tags still carry.
    QStringList instances_of(const QString& current_name) const;

    List _udt_defs;
    List _tags;
    ReferenceFinder _find_references;
    RenameCheck _rename_check;
    Prompter& _prompter;
    UdtTextEditorFactory _text_editor;
    UdtTypesBook _book;
};

}  // namespace hmi::widgets
