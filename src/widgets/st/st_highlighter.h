// Colours Structured Text in every source editor and viewer: keywords, type
// and instruction names, numbers and time literals, strings, line and block
// comments, and the names of declared function block instances.
#pragma once

#include "core/value.h"

#include <QRegularExpression>
#include <QSet>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

#include <memory>
#include <utility>
#include <vector>

class QTextDocument;

namespace hmi::widgets {

class StHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    // `function_blocks` is the caller's list of function block records
    // (each with a `name`), read again whenever instances are looked for, so
    // that instances of the project's own blocks are recognised too.
    explicit StHighlighter(QTextDocument* document, List function_blocks = List());

    // The instance names declared in the whole current document.
    QSet<QString> current_fb_instance_names();

protected:
    void highlightBlock(const QString& text) override;

private:
    void mark_declarations_dirty(int position, int removed, int added);
    QSet<QString> project_fb_names() const;

    List function_blocks_;
    std::vector<std::pair<QRegularExpression, QTextCharFormat>> rules_;
    QTextCharFormat comment_fmt_;
    QTextCharFormat instance_fmt_;
    QRegularExpression line_comment_re_;
    QRegularExpression block_start_re_;
    QRegularExpression block_end_re_;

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
