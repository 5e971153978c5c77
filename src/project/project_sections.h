// The top-level members of the project document, each declared once.
//
// A ProjectSection names a member's key and says, in one place, what a new
// project holds, how a stored document is read into the held value (the
// conversions of older content included), what is completed once every
// member is read, and what is written. The order of the sections is the
// order in which the members are written. Reading goes the same way: a
// section reads the members declared before it through the document built so
// far, so a conversion that needs another member comes after it.
//
// Members are held as stored: nothing tests their types on reading (except
// where a record shape is required, below); each is interpreted where it is
// used, through the document's typed views.
//
// standard_project_sections() is the document this version reads and writes.
// A feature that owns a member of the document declares its section in its
// own core; the application puts the sections together (a feature's section
// at the position the file format gives it).
#pragma once

#include "core/value.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace hmi {

class ProjectDocument;
struct ProjectLoad;
struct ProjectLoadOptions;

// What a section's reader and completer see.
struct SectionReadContext {
    const Dict& stored;                 // the file's top-level record
    ProjectDocument& doc;               // the sections read so far
    const ProjectLoadOptions& options;
    ProjectLoad& result;                // warnings and conversion outcomes
    QString path;                       // the file read (may name no file)
};

struct ProjectSection {
    QString key;
    // Members of older documents that this section reads for a conversion;
    // they are never written.
    QStringList legacy_keys;
    // False for the members written from constants (the format version and
    // the designer's version): they are never held.
    bool held = true;
    // The value a new project holds (and a legacy single-canvas document);
    // each call builds new lists and maps.
    std::function<Value()> make_default;
    // The held value of a stored document. Empty: the stored member as it
    // is when present, else the default. Throws ProjectFileError for a
    // member that cannot be read at all.
    std::function<Value(SectionReadContext&)> read;
    // Runs after every section has been read, in section order.
    std::function<void(SectionReadContext&)> complete;
    // Read also from a legacy single-canvas document (a document without
    // `screens`), where every other member takes its default.
    bool read_from_canvas_document = false;
    // What is written for the held value. Empty: the held value as it is.
    std::function<Value(const Value& held)> write;
};

// An ordered set of sections; immutable once built.
class ProjectSections {
public:
    explicit ProjectSections(std::vector<ProjectSection> sections);

    // A copy with `section` inserted before the section keyed `before`
    // (appended when `before` is empty). Throws std::invalid_argument for a
    // key that is taken or an unknown `before`.
    ProjectSections with(ProjectSection section, const QString& before = QString()) const;

    const std::vector<ProjectSection>& all() const noexcept { return sections_; }
    const ProjectSection* find(QStringView key) const;
    // A key of a section or of a legacy member that a section reads.
    bool is_known(QStringView key) const;

private:
    std::vector<ProjectSection> sections_;
};

// The 32 members of the project file, in the order written.
const ProjectSections& standard_project_sections();

}  // namespace hmi
