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
#include <QMultiHash>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QXmlStreamReader>

#include <vector>

namespace hmi::logic::studio5000 {

// The most elements an array of one dimension may have for the import's tag
// list to hold each as a tag of its own ("Arr[0]" .. "Arr[n-1]"), as the
// soft PLC's tags hold an array; a larger one stays one tag.
inline constexpr int kMaxHeldElements = 1024;

// The tags and user-defined types a document declares, read element by
// element as the document is parsed.
class DeclaredNames {
public:
    struct Name {
        QString name;   // as declared
        QString type;   // DataType as written; empty for an alias
        QString dims;   // Dimensions (Dimension of a member) as written
        QString alias;  // AliasFor as written; empty for a base tag
    };

    // The reader at a start or end tag of the document: "Tag" (under any
    // Tags), "DataType" and its "Member" elements are read, everything else
    // passed over.
    void start_element(const QXmlStreamReader& r);
    void end_element();

    bool empty() const { return tags_.empty(); }
    // The tag of that name in any letter case: the first the file declares.
    const Name* tag(QStringView name) const;
    // The member of that name in any letter case of the user-defined type.
    const Name* member(QStringView type, QStringView name) const;
    bool is_structure(QStringView type) const;
    // The tags a leaf of the file's tag list (a tag, or a member path of
    // one, with the tag's Dimensions) comes in as: each element of an array
    // of one dimension of at most kMaxHeldElements, else the leaf itself;
    // none for an alias, whose operands name what it stands for.
    QStringList leaf_names(const QString& leaf, const QString& dims) const;
    // Only the arrays and the aliases, all leaf_names needs: the rest of a
    // large file's tags need not be held while its rungs are converted.
    DeclaredNames arrays_and_aliases() const;

private:
    // The tags in document order, by name as declared and (made the first
    // time a name is not found as declared) by folded name, the first in
    // the file of each: most operands are spelt as declared, and are found
    // without a folded copy of their name.
    std::vector<Name> tags_;
    QHash<QString, std::size_t> exact_;
    mutable QMultiHash<std::size_t, std::size_t> folded_;  // hash of the folded name -> tag
    mutable bool folded_made_ = false;
    QHash<QString, QString> type_names_;          // one shared copy of each data type's text
    QHash<QString, QHash<QString, Name>> types_;  // folded type -> folded member
    QString open_type_;                           // folded, inside a DataType
    int depth_in_type_ = 0;
};

// One operand as the controller reads it: the operand it comes to (aliases
// followed, every name spelt as declared), and, where the imported tags
// cannot hold what it names, why (empty otherwise). An operand whose root
// the file does not declare, a number and a name with ":" (a module's or the
// controller's status) stay as written.
struct OperandReading {
    QString operand;
    QString unheld;
};
OperandReading read_operand(const DeclaredNames& names, const QString& written);

// Every operand of the rung items read so (routine and label names of JSR,
// JMP and LBL apart); each operand the tags cannot hold appends one text,
// "'<operand>' <why>", to `unheld` (once per operand). Whether any operand
// changed.
bool read_rung_operands(const DeclaredNames& names, RungSeries& items, QStringList* unheld = nullptr);

// The rung text of the items: "INSTR(a,b)" in series, "[..,..]" for a
// branch, with the final ";".
QString rung_text_of(const RungSeries& items);

// Whether the text names, as an identifier, a declared tag in another letter
// case or an alias tag: the rung text then reads otherwise than as written.
bool names_otherwise(const DeclaredNames& names, QStringView text);

}  // namespace hmi::logic::studio5000
