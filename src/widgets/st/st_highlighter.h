// Colours Structured Text in every source editor and viewer: keywords, type
// and instruction names, numbers and time literals, strings, line and block
// comments, and the names of declared function block instances.
#pragma once

#include "core/value.h"

#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QTextCharFormat>

#include <memory>
#include <utility>
#include <vector>

class QPlainTextEdit;
class QTextBlock;
class QTextDocument;

namespace hmi::widgets {

// Colours are applied to each block's layout as the block's extra formats,
// and only where they differ from the block's present ones: Qt lays out and
// repaints the whole editor whenever a block's formats are set, so a
// keystroke that leaves its line's colours as they were repaints that line
// only. An edit colours the blocks it touched before the editor lays them
// out again; blocks after them are coloured again only while the comment
// state they start in changes.
//
// Setting a block's colours during an edit widens the change Qt's plain-text
// layout hears to the whole block, which it takes for a change reaching into
// the next block: it lays out and repaints the whole editor. An editor
// highlighted through the editor constructor gets a layout that hears the
// edit's own range again whenever the change it hears lies inside the block
// the edit starts in; any other change (an edit over several lines, one
// whose comment state recolours later lines) is passed on as Qt reported it.
// That layout replaces the editor's own, keeping its paint device and cursor
// width but not the colours another highlighter gave its blocks: attach
// this highlighter before any other. In such an editor the blocks in view
// keep their shaped text between paints (Qt otherwise shapes a line again
// at every paint, once per run of one colour); a block that leaves the
// view gives it back.
class StHighlighter : public QObject {
    Q_OBJECT
public:
    // `function_blocks` is the caller's list of function block records
    // (each with a `name`), read again whenever instances are looked for, so
    // that instances of the project's own blocks are recognised too. The
    // highlighter belongs to the document and colours it at once.
    explicit StHighlighter(QTextDocument* document, List function_blocks = List());
    // Colours `editor`'s document, laid out so that a keystroke recolouring
    // its own line lays out and repaints that line only.
    explicit StHighlighter(QPlainTextEdit* editor, List function_blocks = List());

    QTextDocument* document() const;
    // Colours every block again.
    void rehighlight();

    // The instance names declared in the whole current document.
    QSet<QString> current_fb_instance_names();

private:
    void contents_changed(int position, int removed, int added);
    void mark_declarations_dirty(int position, int added);
    // Colours the blocks from `first` that start before `end`, then the
    // blocks after them while one ends in another state than it did. Blocks
    // from `end` on whose colours change are marked for a new layout here;
    // true when one before `end` changed (whose layout the caller asks for,
    // or the edit has asked for).
    bool highlight_range(QTextBlock first, int end);
    // Works out the colours of one block and its end state (1: inside a
    // block comment); true when its colours changed.
    bool highlight_block(QTextBlock& block);
    void set_format(qsizetype start, qsizetype length, int format);
    QSet<QString> project_fb_names() const;

    QPointer<QTextDocument> document_;
    List function_blocks_;
    std::vector<QTextCharFormat> formats_;       // by index
    std::vector<std::pair<QRegularExpression, int>> rules_;  // pattern, format
    int comment_fmt_ = 0;
    int instance_fmt_ = 0;
    QRegularExpression line_comment_re_;
    QRegularExpression block_start_re_;
    QRegularExpression block_end_re_;
    std::vector<int> char_formats_;  // of the block being coloured: per character, -1 for none
    bool marking_ = false;           // the change heard is the highlighter's own mark
    // The editor's blocks in view keep their shaped text between paints.
    void keep_shaping_in_view();
    QPointer<QPlainTextEdit> editor_;
    std::vector<int> kept_;  // the block numbers that keep theirs

    // The instance set is kept between edits: each block remembers what the
    // declaration pattern finds at its start (in its user data), the blocks
    // an edit touched are scanned again, and the whole document is walked
    // only when one of them declares something else.
    std::shared_ptr<bool> walk_needed_ = std::make_shared<bool>(true);
    int max_lookahead_ = 0;  // the most following blocks any block's scan read
    QSet<QString> fb_names_seen_;
    QSet<QString> instances_;
    QRegularExpression instance_re_;
};

}  // namespace hmi::widgets
