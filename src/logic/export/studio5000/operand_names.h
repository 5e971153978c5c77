// The operands of imported rungs named as the file declares them. The
// controller's names know no letter case and follow alias tags; the soft
// PLC's names are its tags as spelt. An operand is read here as the tag,
// member or bit it stands for, spelt as declared, and where the imported
// tags cannot hold it (a bit of an integer, an element chosen by a value or
// of an array the tags hold as one, a member of a type the file's tag list
// does not expand) the reason is given, for the import to warn of it.
#pragma once

#include "logic/export/studio5000/rung_text.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVarLengthArray>
#include <QXmlStreamReader>

#include <vector>

namespace hmi::logic::studio5000 {

// The most elements an array of one dimension may have for the import's tag
// list to hold each as a tag of its own ("Arr[0]" .. "Arr[n-1]"), as the
// soft PLC's tags hold an array; a larger one stays one tag.
inline constexpr int kMaxHeldElements = 1024;

// The most tags the import's tag list comes to, each element of an array
// counted (an array of a structure as its elements times the structure's
// leaves): more than any controller holds. A file whose tags come to more
// is refused its tag list, before any is made.
inline constexpr std::size_t kMaxImportedTags = 1000000;

// The most aliases a chain of aliases is followed through: a chain the
// file's tags could make as long as the file.
inline constexpr int kMaxAliasHops = 64;

// The scope of a declaration: the controller's, or a program's, by the
// program's place among the document's Program elements (0, 1, ..).
inline constexpr int kControllerScope = -1;
// The scope of an Add-On Instruction's definition, by its place among the
// document's definitions (kFirstAoiScope, kFirstAoiScope + 1, ..): its
// parameters and local tags are names of its own logic, never a program's
// or the controller's.
inline constexpr int kFirstAoiScope = 1 << 20;
inline constexpr bool is_aoi_scope(int scope)
{
    return scope >= kFirstAoiScope;
}

// The tags and user-defined types a document declares, read element by
// element as the document is parsed.
class DeclaredNames {
public:
    struct Name {
        QString name;   // as declared
        QString type;   // DataType as written; empty for an alias
        QString dims;   // Dimensions (Dimension of a member) as written
        QString alias;  // AliasFor as written; empty for a base tag
        int scope = kControllerScope;
        // The next tag of the same key in the scoped and the any-scope
        // index (-1: none).
        int next_scoped = -1, next_any = -1;
    };

    // The reader at a start or end tag of the document: "Tag" (under any
    // Tags), "DataType" and its "Member" elements are read, and in an
    // Add-On Instruction's scope its "Parameter" and "LocalTag" elements;
    // everything else passed over. `scope`: the program or Add-On
    // Instruction the element stands in, or kControllerScope.
    void start_element(const QXmlStreamReader& r, int scope);
    void end_element();

    bool empty() const { return tags_.empty(); }
    // The tag of that name in any letter case that the routines of the
    // program `scope` read: the program's own declaration, else the
    // controller's; none where only another program declares it. For
    // kControllerScope, the controller's. An Add-On Instruction's
    // parameters and local tags are found in its own scope only.
    const Name* tag(QStringView name, int scope) const;
    // Every declaration of that name in any letter case, of every scope, in
    // the order of the file (an Add-On Instruction's own names apart).
    std::vector<const Name*> declarations(QStringView name) const;
    // The member of that name in any letter case of the user-defined type.
    const Name* member(QStringView type, QStringView name) const;
    bool is_structure(QStringView type) const;
    // The tags a leaf of the file's tag list (a tag, or a member path of
    // one) comes in as: each element of an array of one dimension of at
    // most kMaxHeldElements (the tag's Dimensions, a member's Dimension),
    // at every level of the path ("Ms[0].Vals[0]" .. "Ms[1].Vals[3]"), else
    // the leaf itself; none for an alias, whose operands name what it
    // stands for.
    QStringList leaf_names(const QString& leaf) const;
    // How many leaf_names gives, without making them.
    std::size_t leaf_count(const QString& leaf) const;
    // The characters of all the names leaf_names gives, without making
    // them; past `bound`, any number above it.
    std::size_t leaf_chars(const QString& leaf, std::size_t bound) const;
    // Only the arrays, the aliases and the types, all leaf_names needs: the
    // rest of a large file's tags need not be held while its rungs are
    // converted.
    DeclaredNames arrays_and_aliases() const;

private:
    // The tags in document order, found by a hash of the folded name (one
    // pass over the name, no folded copy of it): in `scoped_` with the
    // scope mixed in, in `any_` without; each key's tags chained in file
    // order through their next_ fields.
    std::vector<Name> tags_;
    QHash<std::size_t, int> scoped_, any_;
    QHash<QString, QString> type_names_;          // one shared copy of each data type's text
    QHash<QString, QHash<QString, Name>> types_;  // folded type -> folded member
    QString open_type_;                           // folded, inside a DataType
    bool open_type_expands_ = false;              // whether the tag list expands its tags
    int depth_in_type_ = 0;

    void add_tag(Name n);
    // The elements each part of the leaf's path comes in as (1 for no
    // array held element by element), and where each part ends.
    struct Part {
        qsizetype end;
        int elements;
    };
    using Parts = QVarLengthArray<Part, 10>;
    Parts leaf_parts(const QString& leaf, bool* alias) const;
};

// One operand as the controller reads it: the operand it comes to (aliases
// followed, every name spelt as declared), and, where the imported tags
// cannot hold what it names, why (empty otherwise). An operand whose root
// the file does not declare, a number and a name with ":" (a module's or the
// controller's status) stay as written.
struct OperandReading {
    QString operand;
    QString unheld;
    // Where `unheld` is given: it says itself what the operand comes in as
    // (a member of a timer or counter that is part of a larger tag, which a
    // rung of the routine may run as a block), so the warning does not add
    // that it is a tag of its own.
    bool runs_as_written = false;
};
// `scope`: the program of the routine whose operand it is (kControllerScope
// for none); an alias's operand is read in the alias's scope. An alias that
// stands for itself, through any chain, or a chain longer than
// kMaxAliasHops, stays as written and is warned of, naming the alias.
OperandReading read_operand(const DeclaredNames& names, const QString& written, int scope);

// Every operand of the rung items read so (routine and label names of JSR,
// JMP and LBL apart); each operand the tags cannot hold appends one text,
// "'<operand>' <why> -- <what it comes in as>", to `unheld` (once per
// operand). Whether any operand changed.
bool read_rung_operands(const DeclaredNames& names, RungSeries& items, int scope, QStringList* unheld = nullptr);

// The rung text of the items: "INSTR(a,b)" in series, "[..,..]" for a
// branch, with the final ";".
QString rung_text_of(const RungSeries& items);

// Whether the text names, as an identifier, a declared tag in another letter
// case or an alias tag: the rung text then reads otherwise than as written.
bool names_otherwise(const DeclaredNames& names, QStringView text, int scope);

}  // namespace hmi::logic::studio5000
