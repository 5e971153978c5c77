// Pictures of a project's screens as PNG files, for documents such as the
// user manual.
//
// Every picture is drawn from the stored project records on a throwaway
// canvas built for it alone and released before the next one: never the
// canvas the user edits. A screen is drawn with its master template, at the
// size and zoom Run mode gives it, in its Run-mode look, with every tag at
// its initial value; no PLC is involved. Texts meant for the designer (the
// caption "Label" of a tag-bound label still without a value) are cleared.
//
// Sequence diagrams are drawn by a renderer the caller hands in
// (render_sequence for the designer's command); without one they are
// counted as not drawn.
//
// GUI thread only: widgets are built, shown off-screen and grabbed, and
// pending GUI events are processed once per screen.
#pragma once

#include "core/value.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

namespace hmi {

class ComboItems;
class OperatorSession;
class ProjectSession;

namespace widgets {
class Prompter;
class StepCardWidget;
}

// The folder could not be made or a picture could not be written: the
// message is ready to show. Pictures written before it stay.
class PictureIoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Draws one sequence (its whole record, a deep copy) as a picture.
using SequenceRenderer = std::function<QImage(const Dict& sequence)>;

// What the throwaway canvases are given of the window that asks for the
// pictures (all optional): the operator session whose visibility and
// authorization rules the widgets follow, the prompts, the combo item store
// and the session whose parts the widgets' stores come from.
struct PictureContext {
    const OperatorSession* operator_session = nullptr;
    widgets::Prompter* prompter = nullptr;
    ComboItems* combo_items = nullptr;
    const ProjectSession* store_session = nullptr;
    // Draws the sequence diagrams; none: they are not drawn.
    SequenceRenderer render_sequence;
};

struct PictureExport {
    // The file names written (no folder), in writing order.
    QStringList written;
    // Sequences with steps that got no picture, for want of a renderer.
    int sequences_not_drawn = 0;
};

// One screen (a ScreenEntry: its `canvas`) with its master template (a
// MasterEntry, or none) under the project's grid (`screen_grid`: its zone
// counts and sizes win over the screen's own, its display sizing gives the
// zoom), the tags (`name`, `data_type`, `initial_value`) at their initial
// values. The whole canvas, header strips included (in the screen's
// background colour), in device pixels. A widget record that cannot be built
// throws as the canvas's load does.
QImage render_screen(const Dict& screen, const std::optional<Dict>& master, const Dict& grid, const List& tags,
                     const PictureContext& context = {});

// The part of a grabbed picture inside `area` (widget coordinates): the
// area's edges times the picture's device pixel ratio, halves rounded to
// even, so a picture grabbed on a display scaled to 150% keeps all of it.
QImage crop_picture(const QImage& image, const QRect& area);

// Room kept around a sequence diagram's cards and handles.
inline constexpr int DIAGRAM_MARGIN = 16;

// One sequence's flowchart as the Sequence Designer draws it at 100%, on a
// read-only canvas of a deep copy, cropped to its cards and bend points plus
// DIAGRAM_MARGIN (never beyond the canvas), with the card texts fitted so
// nothing is clipped.
QImage render_sequence(const Dict& sequence);

// Shrinks a card's texts until they fit its fixed size: the name to its
// width, then (with tighter margins) the description, then all four lines,
// each by 4% a step, stopping once the tested label reaches 5 pt.
void fit_card_text(widgets::StepCardWidget* card);

// Writes one PNG per screen, in list order, then one per sequence whose
// `steps` list is not empty ("Sequence - " and its name), into `folder`
// (made with its parents when missing; other files in it stay), named by
// picture_file_name. Each picture is written before the next one is drawn.
// Throws PictureIoError when the folder cannot be made or a picture cannot
// be written ("Could not write " and the file name); any other error of a
// drawing passes through, and the pictures before it stay.
PictureExport export_pictures(const List& screens, const List& masters, const Dict& grid, const List& tags,
                              const List& sequences, const QString& folder, const PictureContext& context = {});

}  // namespace hmi
