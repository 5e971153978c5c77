#include "widgets/st/st_highlighter.h"

#include "logic/editing/st_words.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPixmap>
#include <QRegion>
#include <QGuiApplication>
#include <QScreen>
#include <QStyleHints>
#include <QTest>
#include <QWindow>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <random>
#include <utility>
#include <vector>

using namespace hmi;
using namespace hmi::widgets;

namespace {

// The colour the highlighter gave the character at `column` of line `line`,
// as the block's layout holds it ("" for the editor's default).
std::string colour_at(QTextDocument& doc, int line, int column)
{
    const QTextBlock block = doc.findBlockByNumber(line);
    std::string colour;
    for (const QTextLayout::FormatRange& r : block.layout()->formats())
        if (column >= r.start && column < r.start + r.length && r.format.hasProperty(QTextFormat::ForegroundBrush))
            colour = r.format.foreground().color().name().toStdString();
    return colour;
}

// The colour of every character of a line, one letter per character:
// k keyword, t type, i instruction, n number, s string, c comment,
// f instance, . none.
std::string line_colours(QTextDocument& doc, int line)
{
    std::string out;
    const int n = doc.findBlockByNumber(line).text().size();
    for (int c = 0; c < n; ++c) {
        const std::string colour = colour_at(doc, line, c);
        out += colour == "#1550c0"   ? 'k'
               : colour == "#a03bb0" ? 't'
               : colour == "#0e7c86" ? 'i'
               : colour == "#b8720a" ? 'n'
               : colour == "#188038" ? 's'
               : colour == "#22a83e" ? 'c'
               : colour == "#c0328c" ? 'f'
                                     : '.';
    }
    return out;
}

struct Highlighted {
    explicit Highlighted(const char* text, List fbs = List()) : doc(QString::fromUtf8(text))
    {
        highlighter = new StHighlighter(&doc, fbs);
        highlighter->rehighlight();
    }
    QTextDocument doc;
    StHighlighter* highlighter;  // owned by the document
};

}  // namespace

TEST(StHighlighter, LineColours)
{
    const struct {
        const char* line;
        const char* colours;
    } cases[] = {
        {"if If IF", "kk.kk.kk"},
        {"x : int;", "....ttt."},
        {"ton TON", "....iii"},
        {"s := 'IF 3';", ".....ssssss."},
        {"x1 Arr[3] 2.5", ".......n..nnn"},
        {"T#5S T#1.5S", "nnnn.nnn..."},
        {"'a // b' x", "sssccccccc"},  // "//" in a string still starts a comment
        {"// IF 3", "ccccccc"},
        {"(*) x", "ccc.."},
        {"a (* b *) c", "..ccccccc.."},
        {"'it' s 'open", "ssss........"},
        {"MC_Power mc_power", "iiiiiiii........."},
        {"Inst1 : TON; Inst1.Q := 'Inst1';", "fffff...iii..fffff......sfffffs."},
    };
    for (const auto& c : cases) {
        Highlighted h(c.line);
        EXPECT_EQ(line_colours(h.doc, 0), c.colours) << c.line;
    }
}

// The word lists colour as one rule per word would: each keyword and type
// case-insensitive, the instruction names with their case, later lists over
// earlier ones.
TEST(StHighlighter, WordListsColourLikeOneRulePerWord)
{
    QStringList words = logic::st_keywords() + logic::st_type_names() + logic::st_instruction_names();
    words << QStringLiteral("END") << QStringLiteral("VARX") << QStringLiteral("x") << QStringLiteral("_IF");
    const QString separators = QStringLiteral(" _.+;(");  // no colon: no declarations
    std::mt19937 rng(5310);
    for (int round = 0; round < 200; ++round) {
        QString line;
        const int n = std::uniform_int_distribution<int>(1, 8)(rng);
        for (int i = 0; i < n; ++i) {
            QString w = words.at(std::uniform_int_distribution<int>(0, int(words.size()) - 1)(rng));
            if (std::uniform_int_distribution<int>(0, 2)(rng) == 0)
                w = w.toLower();
            line += w + separators.at(std::uniform_int_distribution<int>(0, int(separators.size()) - 1)(rng));
        }
        std::string expected(std::size_t(line.size()), '.');
        const auto mark = [&](const QStringList& list, char letter, bool any_case) {
            for (const QString& w : list) {
                const QRegularExpression re(QStringLiteral("\\b") + w + QStringLiteral("\\b"),
                                            any_case ? QRegularExpression::CaseInsensitiveOption
                                                     : QRegularExpression::NoPatternOption);
                for (auto it = re.globalMatch(line); it.hasNext();) {
                    const QRegularExpressionMatch m = it.next();
                    for (qsizetype c = m.capturedStart(); c < m.capturedEnd(); ++c)
                        expected[std::size_t(c)] = letter;
                }
            }
        };
        mark(logic::st_keywords(), 'k', true);
        mark(logic::st_type_names(), 't', true);
        mark(logic::st_instruction_names(), 'i', false);
        Highlighted h(line.toUtf8().constData());
        ASSERT_EQ(line_colours(h.doc, 0), expected) << line.toStdString();
    }
}

TEST(StHighlighter, BlockCommentStates)
{
    Highlighted h("a (* one\ntwo\nthree *) b (* four\nfive *) (* x *) c\n// (* in a line comment\nstill\n'(*' *)");
    const int expected_states[] = {1, 1, 1, 0, 1, 1, 0};
    for (int line = 0; line < 7; ++line)
        EXPECT_EQ(h.doc.findBlockByNumber(line).userState(), expected_states[line]) << line;
    EXPECT_EQ(line_colours(h.doc, 0), "..cccccc");
    EXPECT_EQ(line_colours(h.doc, 1), "ccc");
    EXPECT_EQ(line_colours(h.doc, 2), "cccccccc...ccccccc");
    EXPECT_EQ(line_colours(h.doc, 3), "ccccccc.ccccccc..");
    EXPECT_EQ(line_colours(h.doc, 6), "ccccccc");
}

TEST(StHighlighter, InstancesOfBuiltinAndProjectBlocks)
{
    const char* text = "VAR\n  T1 : TON;\n  Deb : MyDebounce;\n  A, B : TON;\n  Arr : ARRAY[0..1] OF TON;\n"
                       "  X := TON;\n  Sub.Inner : TON;\nEND_VAR\nDeb(); T1(); A(); Arr[0](); X; Inner;";
    const List fbs{Value(Dict{{QStringLiteral("name"), QStringLiteral("MyDebounce")}})};
    Highlighted without(text);
    Highlighted with(text, fbs);
    EXPECT_EQ(without.highlighter->current_fb_instance_names(), QSet<QString>{QStringLiteral("T1")});
    EXPECT_EQ(with.highlighter->current_fb_instance_names(),
              (QSet<QString>{QStringLiteral("T1"), QStringLiteral("Deb")}));
    EXPECT_EQ(line_colours(with.doc, 8), "fff....ff.............n..............");
    EXPECT_EQ(line_colours(without.doc, 8), ".......ff.............n..............");
}

// A declaration may run over several lines (blanks between the name, the
// colon and the type); an edit of a later line changes what an earlier one
// declares, and a line inside a declaration is never scanned on its own.
TEST(StHighlighter, DeclarationsOverSeveralLines)
{
    QPlainTextEdit editor;
    editor.setPlainText(QStringLiteral("Pump\n\nx\nA\n:\nTON : TOF;"));
    auto* h = new StHighlighter(editor.document());
    EXPECT_EQ(h->current_fb_instance_names(), QSet<QString>{QStringLiteral("A")});
    QTextCursor cursor(editor.document()->findBlockByNumber(2));
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(QStringLiteral(": TP;"));
    EXPECT_EQ(h->current_fb_instance_names(), (QSet<QString>{QStringLiteral("A"), QStringLiteral("Pump")}));
    cursor.insertText(QStringLiteral("\nTON : TOF;"));
    EXPECT_EQ(h->current_fb_instance_names(), (QSet<QString>{QStringLiteral("A"), QStringLiteral("Pump"),
                                                             QStringLiteral("TON")}));
}

// However the text was edited, the instance set is the one a scan of the
// whole text finds, and every line is coloured as a fresh highlighter
// colours it.
TEST(StHighlighter, EditsKeepTheSameColoursAsAFreshScan)
{
    const QStringList pieces = {
        QStringLiteral("T1 : TON;"), QStringLiteral("\n"), QStringLiteral("  "), QStringLiteral(":"),
        QStringLiteral("TOF"), QStringLiteral("Pump"), QStringLiteral("(*"), QStringLiteral("*)"),
        QStringLiteral("\n\n"), QStringLiteral("ELSE"), QStringLiteral("Mine"), QStringLiteral("="),
        QStringLiteral("T1.Q := x;"), QStringLiteral("'"), QStringLiteral("A.B"), QStringLiteral("\xa0"),
        QStringLiteral("Pump\n"), QStringLiteral(":\n"), QStringLiteral("\nTON"), QStringLiteral("X\n:\nTON : TP"),
    };
    const List fbs{Value(Dict{{QStringLiteral("name"), QStringLiteral("Mine")}})};
    const QSet<QString> fb_names{QStringLiteral("Mine")};
    std::mt19937 rng(53106);
    for (int round = 0; round < 40; ++round) {
        QPlainTextEdit editor;
        auto* h = new StHighlighter(editor.document(), fbs);
        for (int step = 0; step < 30; ++step) {
            QTextCursor cursor(editor.document());
            const int size = editor.document()->characterCount() - 1;
            const int at = std::uniform_int_distribution<int>(0, size)(rng);
            cursor.setPosition(at);
            if (std::uniform_int_distribution<int>(0, 3)(rng) == 0 && size > 0) {
                cursor.setPosition(std::min(size, at + std::uniform_int_distribution<int>(1, 6)(rng)),
                                   QTextCursor::KeepAnchor);
                cursor.removeSelectedText();
            } else {
                cursor.insertText(pieces.at(std::uniform_int_distribution<int>(0, int(pieces.size()) - 1)(rng)));
            }
            const QString text = editor.document()->toPlainText();
            ASSERT_EQ(h->current_fb_instance_names(), logic::fb_instance_names(text, fb_names))
                << text.toStdString();
        }
        h->rehighlight();
        QTextDocument fresh(editor.document()->toPlainText());
        (new StHighlighter(&fresh, fbs))->rehighlight();
        for (int line = 0; line < fresh.blockCount(); ++line)
            ASSERT_EQ(line_colours(*editor.document(), line), line_colours(fresh, line)) << line;
    }
}

// An edit colours what it changed at once, without a new pass over the
// document: a block comment opened or closed recolours every later line
// while their comment state changes, as a fresh highlighter colours them.
TEST(StHighlighter, EditsColourAsAFreshHighlighterWithoutAnotherPass)
{
    QPlainTextEdit editor;
    editor.setPlainText(QStringLiteral("IF a THEN\n  x := 1; // one\nEND_IF;\ny := 'two';\nz := 3;"));
    new StHighlighter(editor.document());
    const auto at = [&](int line, int column) {
        QTextCursor c(editor.document()->findBlockByNumber(line));
        c.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor, column);
        return c;
    };
    const std::vector<std::function<void()>> edits = {
        [&] { at(0, 0).insertText(QStringLiteral("(*")); },
        [&] { at(2, 3).insertText(QStringLiteral("*)")); },
        [&] { at(0, 0).deleteChar(); },
        [&] { at(3, 5).insertText(QStringLiteral("IF 42 ")); },
        [&] { at(1, 0).insertText(QStringLiteral("(* a\nb *) ")); },
        [&] { at(0, 0).insertText(QStringLiteral("(")); },
    };
    for (std::size_t k = 0; k < edits.size(); ++k) {
        edits[k]();
        QTextDocument fresh(editor.document()->toPlainText());
        new StHighlighter(&fresh);
        ASSERT_EQ(editor.document()->blockCount(), fresh.blockCount());
        for (int line = 0; line < fresh.blockCount(); ++line) {
            EXPECT_EQ(line_colours(*editor.document(), line), line_colours(fresh, line)) << "edit " << k << " line " << line;
            EXPECT_EQ(editor.document()->findBlockByNumber(line).userState(), fresh.findBlockByNumber(line).userState())
                << "edit " << k << " line " << line;
        }
    }
}

// A character typed where it leaves its line's colours as they were lays
// out and repaints that line only, not the whole editor (Qt lays the whole
// editor out again whenever a line's colours change).
TEST(StHighlighter, AKeystrokeThatKeepsTheColoursRepaintsItsOwnLine)
{
    QPlainTextEdit editor;
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("IF T%1.Q THEN x := %1; END_IF;\n").arg(i);
    editor.setPlainText(text);
    new StHighlighter(editor.document());
    editor.resize(600, 900);
    editor.show();
    QCoreApplication::processEvents();
    QAbstractTextDocumentLayout* layout = editor.document()->documentLayout();
    int whole = 0;
    QList<int> blocks;
    QObject::connect(layout, &QAbstractTextDocumentLayout::update, [&] { ++whole; });
    QObject::connect(layout, &QAbstractTextDocumentLayout::updateBlock,
                     [&](const QTextBlock& b) { blocks << b.blockNumber(); });
    QTextCursor c(editor.document()->findBlockByNumber(20));
    c.movePosition(QTextCursor::EndOfBlock);
    c.insertText(QStringLiteral("y"));
    c.insertText(QStringLiteral(" "));
    EXPECT_EQ(whole, 0);
    EXPECT_EQ(blocks, (QList<int>{20, 20}));
    QTextDocument fresh(editor.document()->toPlainText());
    new StHighlighter(&fresh);
    EXPECT_EQ(line_colours(*editor.document(), 20), line_colours(fresh, 20));
}

namespace {

// An editor highlighted as the source editors are, at a size that holds all
// of `text`; shown read-only (so that no cursor is drawn) unless asked to be
// editable.
struct ShownEditor {
    explicit ShownEditor(const QString& text, QPlainTextEdit::LineWrapMode wrap = QPlainTextEdit::WidgetWidth,
                         bool editable = false)
    {
        editor.setReadOnly(!editable);
        editor.setLineWrapMode(wrap);
        editor.setPlainText(text);
        new StHighlighter(&editor);
        editor.resize(700, 900);
        editor.show();
        settle();
    }
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
    // What the window shows now: the platform's copy of what was painted,
    // so a line left unpainted after an edit shows its old pixels.
    QImage shown() const
    {
        return editor.windowHandle()->screen()->grabWindow(editor.winId()).toImage();
    }
    // Makes the editor the one with the keyboard focus, so that it draws
    // its cursor.
    [[nodiscard]] bool focus()
    {
        editor.activateWindow();
        editor.setFocus();
        const bool active = QTest::qWaitForWindowActive(&editor);
        settle();
        return active && editor.hasFocus();
    }
    QPlainTextEdit editor;
};

QTextCursor cursor_at(QTextDocument* doc, int line, int column)
{
    QTextCursor c(doc->findBlockByNumber(line));
    c.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor, column);
    return c;
}

QString short_routine()
{
    QString text = QStringLiteral("VAR\n  T1 : TON;\nEND_VAR\n");
    for (int i = 0; i < 12; ++i)
        text += QStringLiteral("IF T1.Q AND x > %1 THEN y := 'on'; END_IF; // %1\n").arg(i);
    return text;
}

// `short_routine` and two more lines after a line one character short of
// the width of a ShownEditor, whatever the font: a "z" typed at its start
// wraps it.
const int kFullLine = 15;

QString routine_with_a_full_line()
{
    const auto text = [](int n) {
        return short_routine() + QString(n, u'z') + QStringLiteral(" := T1.Q; IF\nEND_IF;\nx := 1;");
    };
    ShownEditor probe(text(0));
    const auto wraps = [&](int n) {
        probe.editor.setPlainText(text(n));
        ShownEditor::settle();
        return probe.editor.document()->findBlockByNumber(kFullLine).layout()->lineCount() > 1;
    };
    int fits = 0;
    int wrapping = 400;
    if (wraps(fits) || !wraps(wrapping))
        return QString();
    while (wrapping - fits > 1) {
        const int mid = (fits + wrapping) / 2;
        (wraps(mid) ? wrapping : fits) = mid;
    }
    return text(fits);
}

const QPlainTextEdit::LineWrapMode kWrapModes[] = {QPlainTextEdit::WidgetWidth, QPlainTextEdit::NoWrap};

}  // namespace

// After each kind of edit the editor shows what a fresh editor with the same
// text shows: the lines the edit recoloured, and only those, were laid out
// and painted again, and the lines below a line that wrapped or unwrapped
// moved.
TEST(StHighlighter, AnEditorShowsEachEditAsAFreshEditorWould)
{
    const QString text = routine_with_a_full_line();
    ASSERT_FALSE(text.isEmpty());
    for (const QPlainTextEdit::LineWrapMode wrap : kWrapModes) {
        SCOPED_TRACE(wrap == QPlainTextEdit::NoWrap ? "no wrap" : "wrap at the width");
        ShownEditor edited(text, wrap);
        ASSERT_FALSE(edited.shown().isNull());
        QTextDocument* doc = edited.editor.document();
        const std::vector<std::pair<const char*, std::function<void()>>> edits = {
            {"keystroke wrapping its line", [&] { cursor_at(doc, kFullLine, 0).insertText(QStringLiteral("z")); }},
            {"undo of the wrap", [&] { doc->undo(); }},
            {"mid-line keystroke", [&] { cursor_at(doc, 6, 4).insertText(QStringLiteral("x")); }},
            {"mid-line deletion", [&] { cursor_at(doc, 7, 3).deleteChar(); }},
            {"keystroke opening a comment", [&] { cursor_at(doc, 4, 0).insertText(QStringLiteral("(*")); }},
            {"keystroke closing it", [&] { cursor_at(doc, 9, 2).insertText(QStringLiteral("*)")); }},
            {"multi-line paste",
             [&] { cursor_at(doc, 11, 5).insertText(QStringLiteral("a := 1;\nIF b THEN (* x\n")); }},
            {"undo of the paste", [&] { doc->undo(); }},
            {"undo of the closing", [&] { doc->undo(); }},
            {"undo of the opening", [&] { doc->undo(); }},
            {"keystroke joining two lines", [&] { cursor_at(doc, 8, 0).deletePreviousChar(); }},
        };
        for (const auto& [name, edit] : edits) {
            edit();
            ShownEditor::settle();
            ShownEditor fresh(edited.editor.toPlainText(), wrap);
            EXPECT_TRUE(edited.shown() == fresh.shown()) << name;
        }
    }
}

// Keys typed into an editable editor, its cursor drawn and not blinking,
// show after each keystroke what a fresh editor with the same text and
// cursor shows.
TEST(StHighlighter, TypedKeysShowAsInAFreshEditor)
{
    const QString text = routine_with_a_full_line();
    ASSERT_FALSE(text.isEmpty());
    QStyleHints* hints = QGuiApplication::styleHints();
    const int flash_time = hints->cursorFlashTime();
    hints->setCursorFlashTime(0);
    struct Key {
        int line;  // where the cursor goes first; -1 where it is
        int column;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Key keys[] = {
        {6, 4, Qt::Key_X, {}},
        {-1, 0, Qt::Key_1, {}},
        {-1, 0, Qt::Key_Backspace, {}},
        {kFullLine, 0, Qt::Key_Z, {}},  // wraps the line
        {-1, 0, Qt::Key_Backspace, {}},
        {-1, 0, Qt::Key_Z, {}},
        {-1, 0, Qt::Key_Z, Qt::ControlModifier},  // undo: unwraps it
        {4, 0, Qt::Key_ParenLeft, {}},
        {-1, 0, Qt::Key_Asterisk, {}},  // opens a comment over every later line
        {-1, 0, Qt::Key_Backspace, {}},
        {8, 10, Qt::Key_Return, {}},
        {-1, 0, Qt::Key_Backspace, {}},
    };
    for (const QPlainTextEdit::LineWrapMode wrap : kWrapModes) {
        SCOPED_TRACE(wrap == QPlainTextEdit::NoWrap ? "no wrap" : "wrap at the width");
        ShownEditor typed(text, wrap, true);
        for (std::size_t k = 0; k < std::size(keys); ++k) {
            ASSERT_TRUE(typed.focus());
            if (keys[k].line >= 0) {
                typed.editor.setTextCursor(cursor_at(typed.editor.document(), keys[k].line, keys[k].column));
                ShownEditor::settle();
            }
            QTest::keyClick(&typed.editor, keys[k].key, keys[k].modifiers);
            ShownEditor::settle();
            const QImage shown = typed.shown();
            ShownEditor fresh(typed.editor.toPlainText(), wrap, true);
            QTextCursor c(fresh.editor.document());
            c.setPosition(typed.editor.textCursor().position());
            fresh.editor.setTextCursor(c);
            ASSERT_TRUE(fresh.focus());
            EXPECT_TRUE(shown == fresh.shown()) << "key " << k;
        }
    }
    hints->setCursorFlashTime(flash_time);
}

// The editor keeps the cursor width it was given before it was highlighted.
TEST(StHighlighter, TheEditorKeepsItsCursorWidth)
{
    QPlainTextEdit editor;
    editor.setCursorWidth(3);
    new StHighlighter(&editor);
    EXPECT_EQ(editor.cursorWidth(), 3);
}

// A keystroke that moves its line's colours repaints that line, as in an
// editor with no highlighter, not the whole editor.
TEST(StHighlighter, AMidLineKeystrokeRepaintsOneLine)
{
    ShownEditor shown(short_routine());
    QRegion painted;
    struct PaintSpy : QObject {
        explicit PaintSpy(QRegion& r) : region(r) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                region += static_cast<QPaintEvent*>(e)->region();
            return false;
        }
        QRegion& region;
    } spy(painted);
    shown.editor.viewport()->installEventFilter(&spy);
    QTextDocument* doc = shown.editor.document();
    const std::string before = line_colours(*doc, 6);
    cursor_at(doc, 6, 4).insertText(QStringLiteral("x"));
    ShownEditor::settle();
    ASSERT_NE(line_colours(*doc, 6), before);  // the colours after it moved
    const QRect line = shown.editor.cursorRect(cursor_at(doc, 6, 0));
    ASSERT_FALSE(painted.isEmpty());
    EXPECT_LE(painted.boundingRect().height(), 2 * line.height());
    EXPECT_TRUE(painted.boundingRect().intersects(line));
}

// The editor's blocks in view keep their shaped text between paints and a
// block scrolled out of view gives it back; scrolled back, the editor shows
// what a fresh editor shows there.
TEST(StHighlighter, OnlyTheBlocksInViewKeepTheirShaping)
{
    QString text;
    for (int i = 0; i < 400; ++i)
        text += QStringLiteral("IF Timer%1.Q AND Level > 10.5 THEN (* check *) Out := 'x'; END_IF;\n").arg(i);
    ShownEditor scrolled(text);
    QTextDocument* doc = scrolled.editor.document();
    const auto keeping = [&] {
        std::vector<int> lines;
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
            if (b.layout()->cacheEnabled())
                lines.push_back(b.blockNumber());
        return lines;
    };
    const std::vector<int> at_top = keeping();
    ASSERT_FALSE(at_top.empty());
    EXPECT_EQ(at_top.front(), 0);
    EXPECT_LT(at_top.back(), 100);
    const QImage top = scrolled.shown();

    scrolled.editor.setTextCursor(cursor_at(doc, 300, 0));
    ShownEditor::settle();
    const std::vector<int> further = keeping();
    ASSERT_FALSE(further.empty());
    EXPECT_GT(further.front(), at_top.back());
    EXPECT_LE(further.front(), 300);
    EXPECT_GE(further.back(), 300);

    scrolled.editor.setTextCursor(cursor_at(doc, 0, 0));
    ShownEditor::settle();
    EXPECT_EQ(keeping(), at_top);
    EXPECT_TRUE(scrolled.shown() == top);
    ShownEditor fresh(text);
    EXPECT_TRUE(scrolled.shown() == fresh.shown());
}
