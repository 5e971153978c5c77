#include "widgets/st/st_highlighter.h"

#include "logic/editing/st_words.h"

#include <QColor>
#include <QFont>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace hmi::widgets {

namespace {

QTextCharFormat char_format(const char* colour, bool bold = false, bool italic = false)
{
    QTextCharFormat f;
    f.setForeground(QColor(QString::fromLatin1(colour)));
    if (bold)
        f.setFontWeight(QFont::Bold);
    if (italic)
        f.setFontItalic(true);
    return f;
}

// What the declaration pattern finds when tried at the start of one block.
// The pattern may read on into the following blocks (blanks between the
// name, the colon and the type); `lookahead` says how many it read and
// `covers` how many following blocks the match itself reaches into (their
// starts lie inside it, so the document-wide scan never tries them).
struct DeclarationResult {
    bool matched = false;
    QString name;
    QString type;
    int covers = 0;

    friend bool operator==(const DeclarationResult&, const DeclarationResult&) = default;
};

struct Declaration : QTextBlockUserData {
    explicit Declaration(std::shared_ptr<bool> walk_needed) : walk_needed(std::move(walk_needed)) {}
    // A block that goes takes its declaration with it.
    ~Declaration() override
    {
        if (result.matched)
            *walk_needed = true;
    }

    bool valid = false;
    DeclarationResult result;
    int lookahead = 0;
    std::shared_ptr<bool> walk_needed;
};

Declaration* declaration_of(const QTextBlock& block, const std::shared_ptr<bool>& walk_needed)
{
    auto* d = dynamic_cast<Declaration*>(block.userData());
    if (!d) {
        d = new Declaration(walk_needed);
        const_cast<QTextBlock&>(block).setUserData(d);
    }
    return d;
}

// The block's text as the document's plain text has it.
QString plain_block_text(const QTextBlock& block)
{
    QString text = block.text();
    text.replace(QChar::Nbsp, u' ');
    return text;
}

bool only_blanks(const QString& text)
{
    static const QRegularExpression blank(QStringLiteral(R"(\A\s*\z)"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    return blank.match(text).hasMatch();
}

// Tries the declaration pattern at the start of `block`, reading on into the
// next blocks only while the pattern could still match. A block of blanks
// only finds nothing: the scan finds the same declaration at the next block
// that holds anything.
void scan_declaration(const QTextBlock& block, Declaration& d)
{
    d.valid = true;
    d.result = DeclarationResult();
    d.lookahead = 0;
    QString subject = plain_block_text(block);
    if (only_blanks(subject))
        return;
    const QRegularExpression& re = logic::var_decl_type_re();
    std::vector<qsizetype> starts{0};  // start of each block inside `subject`
    QTextBlock next = block.next();
    for (;;) {
        const QRegularExpressionMatch m = re.match(subject, 0, QRegularExpression::PartialPreferCompleteMatch,
                                                   QRegularExpression::AnchorAtOffsetMatchOption);
        if (m.hasMatch()) {
            d.result.matched = true;
            d.result.name = m.captured(1);
            d.result.type = m.captured(2);
            const qsizetype end = m.capturedEnd(0);
            int covers = 0;
            while (covers + 1 < int(starts.size()) && starts[std::size_t(covers) + 1] < end)
                ++covers;
            d.result.covers = covers;
            return;
        }
        if (!m.hasPartialMatch() || !next.isValid())
            return;
        subject += u'\n';
        starts.push_back(subject.size());
        subject += plain_block_text(next);
        next = next.next();
        ++d.lookahead;
    }
}

// The plain-text layout of a highlighted editor. It hears each edit's own
// range from the document before the highlighter does; when the change it
// is then told of lies inside the block the edit starts in and was widened
// only by the recolouring of that block (its removed and added counts grown
// alike), it lays out the edit's own range instead, which lays out the same
// block and repaints only it. A change reaching into another block (the
// edit's own or a recolouring of a later line) passes on as reported.
//
// Qt repaints the whole editor when the block's height changed (a line that
// wraps or unwraps moves the lines below it), but the recolouring dropped
// the block's lines, so Qt compares the new height with itself: the height
// the block had is taken while the edit is heard, before the recolouring.
class NarrowingLayout : public QPlainTextDocumentLayout {
public:
    explicit NarrowingLayout(QTextDocument* doc) : QPlainTextDocumentLayout(doc)
    {
        connect(doc, &QTextDocument::contentsChange, this, [this](int position, int removed, int added) {
            const QTextBlock block = document()->findBlock(position);
            const bool laid_out = block.isValid() && block.layout()->lineCount() > 0;
            edit_ = Edit{position, removed, added, laid_out ? blockBoundingRect(block).height() : -1.0};
        });
    }

protected:
    void documentChanged(int from, int removed, int added) override
    {
        const std::optional<Edit> e = std::exchange(edit_, std::nullopt);
        if (e && removed - e->removed == added - e->added) {
            const QTextBlock block = document()->findBlock(e->position);
            if (from >= block.position() && from + added <= block.position() + block.length()) {
                QPlainTextDocumentLayout::documentChanged(e->position, e->removed, e->added);
                if (e->height >= 0 && blockBoundingRect(block).height() != e->height)
                    emit update(QRectF(0., -document()->documentMargin(), 1000000000., 1000000000.));
                return;
            }
        }
        QPlainTextDocumentLayout::documentChanged(from, removed, added);
    }

private:
    struct Edit {
        int position = 0;
        int removed = 0;
        int added = 0;
        qreal height = -1;  // the block's before the edit; -1 when it was not laid out
    };
    std::optional<Edit> edit_;
};

// Gives `editor`'s document the narrowing layout and binds the editor to it
// again (the editor keeps a pointer to its document's layout). What the old
// layout held for the editor, its paint device and cursor width, carries
// over.
QTextDocument* with_narrowing_layout(QPlainTextEdit* editor)
{
    if (!editor)
        return nullptr;
    QTextDocument* doc = editor->document();
    if (!dynamic_cast<NarrowingLayout*>(doc->documentLayout())) {
        const int cursor_width = editor->cursorWidth();
        auto* layout = new NarrowingLayout(doc);
        layout->setPaintDevice(doc->documentLayout()->paintDevice());
        layout->setCursorWidth(cursor_width);
        doc->setDocumentLayout(layout);
        editor->setDocument(doc);
    }
    return doc;
}

}  // namespace

StHighlighter::StHighlighter(QPlainTextEdit* editor, List function_blocks)
    : StHighlighter(with_narrowing_layout(editor), std::move(function_blocks))
{
    if (!editor)
        return;
    editor_ = editor;
    // The editor asks for an update whenever what it shows may have moved.
    connect(editor, &QPlainTextEdit::updateRequest, this, [this] { keep_shaping_in_view(); });
}

void StHighlighter::keep_shaping_in_view()
{
    // Qt drops a block's shaped text after each layout and paint, and
    // shapes it again at every paint, once per run of one format: a
    // coloured line is many runs. The blocks in view keep theirs, so a
    // repaint draws it; a block that left the view gives it back (about
    // 2 KB a line), laid out again when it is shown.
    QPlainTextEdit* editor = editor_;
    QTextDocument* doc = document();
    if (!editor || !doc || editor->document() != doc)
        return;
    const QTextBlock first = editor->cursorForPosition(QPoint(0, 0)).block();
    const QTextBlock last = editor->cursorForPosition(QPoint(0, editor->viewport()->height())).block();
    if (!first.isValid() || !last.isValid())
        return;
    const int from = first.blockNumber();
    const int to = last.blockNumber();
    for (const int n : std::as_const(kept_)) {
        if (n >= from && n <= to)
            continue;
        const QTextBlock b = doc->findBlockByNumber(n);
        if (!b.isValid() || !b.layout()->cacheEnabled())
            continue;
        b.layout()->setCacheEnabled(false);
        // Setting the formats again frees what the layout holds.
        b.layout()->setFormats(b.layout()->formats());
    }
    kept_.clear();
    for (QTextBlock b = first; b.isValid() && b.blockNumber() <= to; b = b.next()) {
        b.layout()->setCacheEnabled(true);
        kept_.push_back(b.blockNumber());
    }
}

StHighlighter::StHighlighter(QTextDocument* document, List function_blocks)
    : document_(document),
      function_blocks_(std::move(function_blocks)),
      line_comment_re_(QStringLiteral("//[^\n]*")),
      block_start_re_(QStringLiteral(R"(\(\*)")),
      block_end_re_(QStringLiteral(R"(\*\))"))
{
    const auto format = [this](const char* colour, bool bold = false, bool italic = false) {
        formats_.push_back(char_format(colour, bold, italic));
        return int(formats_.size()) - 1;
    };
    comment_fmt_ = format("#22a83e", false, true);
    instance_fmt_ = format("#c0328c");
    const int keyword_fmt = format("#1550c0", true);
    const int type_fmt = format("#a03bb0");
    const int instruction_fmt = format("#0e7c86", true);
    const int number_fmt = format("#b8720a");
    const int string_fmt = format("#188038");

    // Whole words of one list as one alternation: the words of a list share
    // a format and a whole word matches at most one of them, so this colours
    // exactly what one rule per word would, in one pass over the line.
    auto words_rule = [](const QStringList& words, QRegularExpression::PatternOptions options) {
        QStringList escaped;
        for (const QString& word : words)
            escaped.append(QRegularExpression::escape(word));
        return QRegularExpression(QStringLiteral("\\b(?:") + escaped.join(u'|') + QStringLiteral(")\\b"), options);
    };
    rules_.emplace_back(words_rule(logic::st_keywords(), QRegularExpression::CaseInsensitiveOption), keyword_fmt);
    rules_.emplace_back(words_rule(logic::st_type_names(), QRegularExpression::CaseInsensitiveOption), type_fmt);
    if (!logic::st_instruction_names().isEmpty())
        rules_.emplace_back(words_rule(logic::st_instruction_names(), QRegularExpression::NoPatternOption),
                            instruction_fmt);
    rules_.emplace_back(QRegularExpression(QStringLiteral(R"(\b\d+(\.\d+)?\b)")), number_fmt);
    rules_.emplace_back(QRegularExpression(QStringLiteral(R"(\bT#[0-9A-Za-z]+\b)")), number_fmt);
    rules_.emplace_back(QRegularExpression(QStringLiteral("'[^']*'")), string_fmt);

    if (!document)
        return;
    setParent(document);
    connect(document, &QTextDocument::contentsChange, this, &StHighlighter::contents_changed);
    rehighlight();
}

QTextDocument* StHighlighter::document() const
{
    return document_;
}

void StHighlighter::rehighlight()
{
    QTextDocument* doc = document();
    if (!doc)
        return;
    // Every block is coloured first and the document laid out again once.
    const int end = doc->lastBlock().position() + doc->lastBlock().length();
    if (highlight_range(doc->begin(), end))
        doc->markContentsDirty(0, doc->characterCount());
}

void StHighlighter::contents_changed(int position, int /*removed*/, int added)
{
    QTextDocument* doc = document();
    if (!doc || marking_)
        return;
    mark_declarations_dirty(position, added);
    // The edit has the blocks it touched laid out again after this signal,
    // with the colours given here.
    const QTextBlock first = doc->findBlock(position);
    if (!first.isValid())
        return;
    QTextBlock last = doc->findBlock(position + added);
    if (!last.isValid())
        last = doc->lastBlock();
    highlight_range(first, last.position() + last.length());
}

bool StHighlighter::highlight_range(QTextBlock block, int end)
{
    bool changed = false;
    bool state_changed = false;
    for (; block.isValid() && (block.position() < end || state_changed); block = block.next()) {
        const int before = block.userState();
        const bool colours_changed = highlight_block(block);
        state_changed = block.userState() != before;
        if (!colours_changed)
            continue;
        if (block.position() < end) {
            changed = true;
            continue;
        }
        const QScopedValueRollback<bool> guard(marking_, true);
        document()->markContentsDirty(block.position(), block.length());
    }
    return changed;
}

void StHighlighter::mark_declarations_dirty(int position, int added)
{
    QTextDocument* doc = document();
    if (!doc)
        return;
    // The edited blocks, and the earlier ones whose scan read into them, are
    // scanned again now; the instance set is worked out again only when one
    // of them finds something else, or a block that declared something went.
    const auto rescan = [this](const QTextBlock& b) {
        Declaration* d = declaration_of(b, walk_needed_);
        const bool was_valid = d->valid;
        const DeclarationResult before = d->result;
        scan_declaration(b, *d);
        max_lookahead_ = std::max(max_lookahead_, d->lookahead);
        if (!was_valid ? d->result.matched : !(d->result == before))
            *walk_needed_ = true;
    };
    QTextBlock first = doc->findBlock(position);
    if (!first.isValid())
        first = doc->lastBlock();
    QTextBlock last = doc->findBlock(position + added);
    if (!last.isValid())
        last = doc->lastBlock();
    int distance = 1;
    for (QTextBlock b = first.previous(); b.isValid() && distance <= max_lookahead_; b = b.previous(), ++distance) {
        Declaration* d = declaration_of(b, walk_needed_);
        if (!d->valid || d->lookahead >= distance)
            rescan(b);
    }
    for (QTextBlock b = first; b.isValid(); b = b.next()) {
        rescan(b);
        if (b == last)
            break;
    }
}

QSet<QString> StHighlighter::project_fb_names() const
{
    QSet<QString> names;
    for (const Value& fb : function_blocks_) {
        if (!fb.is_dict())
            continue;
        const Value* name = fb.as_dict().find(u"name");
        if (name && name->is_string())
            names.insert(name->as_string());
    }
    return names;
}

QSet<QString> StHighlighter::current_fb_instance_names()
{
    const QSet<QString> fb_names = project_fb_names();
    if (!*walk_needed_ && fb_names == fb_names_seen_)
        return instances_;
    QSet<QString> names;
    QTextDocument* doc = document();
    for (QTextBlock b = doc ? doc->begin() : QTextBlock(); b.isValid();) {
        Declaration* d = declaration_of(b, walk_needed_);
        if (!d->valid) {
            scan_declaration(b, *d);
            max_lookahead_ = std::max(max_lookahead_, d->lookahead);
        }
        const DeclarationResult& r = d->result;
        if (r.matched && !r.name.contains(u'.') && (logic::is_builtin_fb_type(r.type) || fb_names.contains(r.type)))
            names.insert(r.name);
        const int skip = r.matched ? r.covers : 0;
        b = b.next();
        for (int i = 0; i < skip && b.isValid(); ++i)
            b = b.next();
    }
    *walk_needed_ = false;
    fb_names_seen_ = fb_names;
    if (names != instances_) {
        instances_ = names;
        QStringList escaped;
        for (const QString& name : std::as_const(instances_))
            escaped.append(QRegularExpression::escape(name));
        // Longer names first, so the alternation is the same for every order
        // the set hands them out in.
        std::sort(escaped.begin(), escaped.end(), [](const QString& a, const QString& b) {
            return a.size() != b.size() ? a.size() > b.size() : a < b;
        });
        instance_re_ = escaped.isEmpty() ? QRegularExpression()
                                         : QRegularExpression(QStringLiteral("\\b(?:") + escaped.join(u'|') + QStringLiteral(")\\b"));
    }
    return instances_;
}

void StHighlighter::set_format(qsizetype start, qsizetype length, int format)
{
    const qsizetype stop = std::min<qsizetype>(start + length, qsizetype(char_formats_.size()));
    for (qsizetype i = std::max<qsizetype>(start, 0); i < stop; ++i)
        char_formats_[std::size_t(i)] = format;
}

bool StHighlighter::highlight_block(QTextBlock& block)
{
    const QString text = block.text();
    char_formats_.assign(std::size_t(text.size()), -1);
    for (const auto& [re, fmt] : rules_) {
        auto it = re.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            set_format(m.capturedStart(), m.capturedLength(), fmt);
        }
    }

    if (!current_fb_instance_names().isEmpty()) {
        auto it = instance_re_.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            set_format(m.capturedStart(), m.capturedLength(), instance_fmt_);
        }
    }

    auto comments = line_comment_re_.globalMatch(text);
    while (comments.hasNext()) {
        const QRegularExpressionMatch m = comments.next();
        set_format(m.capturedStart(), m.capturedLength(), comment_fmt_);
    }

    const QTextBlock previous = block.previous();
    const int previous_state = previous.isValid() ? previous.userState() : -1;
    int state = 0;
    qsizetype start = previous_state == 1 ? 0 : text.indexOf(block_start_re_);
    while (start >= 0) {
        const QRegularExpressionMatch end = block_end_re_.match(text, start);
        if (!end.hasMatch()) {
            state = 1;
            set_format(start, text.size() - start, comment_fmt_);
            break;
        }
        const qsizetype stop = end.capturedEnd();
        set_format(start, stop - start, comment_fmt_);
        start = text.indexOf(block_start_re_, stop);
    }
    block.setUserState(state);

    // Runs of one format become the block's ranges.
    QList<QTextLayout::FormatRange> ranges;
    for (std::size_t i = 0; i < char_formats_.size();) {
        const int f = char_formats_[i];
        std::size_t j = i + 1;
        while (j < char_formats_.size() && char_formats_[j] == f)
            ++j;
        if (f >= 0)
            ranges.append({int(i), int(j - i), formats_[std::size_t(f)]});
        i = j;
    }
    QTextLayout* layout = block.layout();
    if (layout->formats() == ranges)
        return false;
    layout->setFormats(ranges);
    return true;
}

}  // namespace hmi::widgets
