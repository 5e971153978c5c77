// The Structured Text highlighter on a 10,000-line routine, beside the same
// plain-text editor without a highlighter, in the same run:
//   open      - setPlainText of the whole routine and the layout of the
//               visible part, with every line highlighted once;
//   keystroke - one character typed at the end of line 5,000, after its
//               coloured text, and the events it posts (the edit alone,
//               with the highlighting it runs, as "edit");
//   mid-line  - the same typed at the start of the line's first word, which moves
//               every colour after it;
//   repaint   - a repaint of the editor's viewport at line 5,000 without an
//               edit: what painting the coloured text itself costs;
//   comment   - "(*" typed at the start of line 1, which turns every later
//               line into comment (each is highlighted again), then removed.
// A third editor carries a minimal highlighter that only makes every line's
// first character bold: what any highlighter costs in this editor (Qt lays
// out and repaints the whole viewport whenever a line's colours are set).
// A fourth carries the same highlighter keeping its blocks' shaped text
// between paints, as the ST highlighter has an editor's blocks do: beside
// it, the repaint is what painting the coloured text itself costs.
// The ST editor gets its highlighter as every source editor does, through
// the editor, so that a keystroke recolouring its own line repaints that
// line only.
// Rounds are interleaved; medians in milliseconds. Beside the ratio of the
// medians, each round's own ratio to the minimal highlighter, as the median
// over rounds with its range.
#include "bench_timing.h"

#include "widgets/st/st_highlighter.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextCursor>

#include <cstddef>
#include <cstdio>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace {

using hmi::bench::Clock;
using hmi::bench::median;
using hmi::bench::ms_since;

QString routine(int lines)
{
    QString text = QStringLiteral("VAR\n");
    int n = 1;
    for (int i = 0; i < 200; ++i, ++n)
        text += QStringLiteral("    Timer%1 : TON;\n").arg(i);
    text += QStringLiteral("END_VAR\n");
    ++n;
    for (int i = 0; n < lines; ++i, ++n) {
        switch (i % 5) {
        case 0: text += QStringLiteral("IF Timer%1.Q AND Level > 10.5 THEN // check\n").arg(i % 200); break;
        case 1: text += QStringLiteral("    Timer%1(IN := Start, PT := T#500MS);\n").arg(i % 200); break;
        case 2: text += QStringLiteral("    Msg := CONCAT('Step ', INT_TO_STRING(Step));\n"); break;
        case 3: text += QStringLiteral("    Out := LIMIT(0.0, Speed * 2, 100.0); (* clamp *)\n"); break;
        default: text += QStringLiteral("END_IF;\n"); break;
        }
    }
    return text;
}

// `keep_shaping`: each block keeps its shaped text between paints, as the
// ST highlighter has an editor's blocks do.
class FirstCharHighlighter : public QSyntaxHighlighter {
public:
    FirstCharHighlighter(QTextDocument* doc, bool keep_shaping) : QSyntaxHighlighter(doc), keep_shaping_(keep_shaping) {}

protected:
    void highlightBlock(const QString& text) override
    {
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        if (!text.isEmpty())
            setFormat(0, 1, bold);
        if (keep_shaping_)
            currentBlock().layout()->setCacheEnabled(true);
    }

private:
    bool keep_shaping_;
};

enum class Kind { Plain, Trivial, TrivialKept, St };

struct Editor {
    explicit Editor(Kind kind)
    {
        edit = std::make_unique<QPlainTextEdit>();
        edit->resize(900, 700);
        edit->show();
        if (kind == Kind::St)
            new hmi::widgets::StHighlighter(edit.get());  // as every editor attaches it
        else if (kind == Kind::Trivial || kind == Kind::TrivialKept)
            new FirstCharHighlighter(edit->document(), kind == Kind::TrivialKept);
    }
    std::unique_ptr<QPlainTextEdit> edit;
};

struct Times {
    std::vector<double> open, key, mid_key, edit, repaint, comment;
};

Times round(Kind kind, const QString& text, int keys = 20)
{
    Times t;
    Editor e(kind);
    QApplication::processEvents();
    auto t0 = Clock::now();
    e.edit->setPlainText(text);
    QApplication::processEvents();
    t.open.push_back(ms_since(t0));

    // `keys` characters typed in line 5,000 where `place` puts the cursor:
    // each keystroke's time with its events, and the edit's alone.
    const auto type = [&](QTextCursor::MoveOperation place, std::vector<double>& key, std::vector<double>* edit) {
        QTextCursor c(e.edit->document()->findBlockByNumber(4999));
        c.movePosition(place);
        e.edit->setTextCursor(c);
        QApplication::processEvents();
        for (int k = 0; k < keys; ++k) {
            const auto start = Clock::now();
            e.edit->textCursor().insertText(QStringLiteral("x"));
            if (edit)
                edit->push_back(ms_since(start));
            QApplication::processEvents();
            key.push_back(ms_since(start));
        }
    };
    type(QTextCursor::EndOfBlock, t.key, &t.edit);
    // Typed inside the line's coloured text: every colour after it moves.
    type(QTextCursor::NextWord, t.mid_key, nullptr);

    for (int k = 0; k < 20; ++k) {
        t0 = Clock::now();
        e.edit->viewport()->repaint();
        t.repaint.push_back(ms_since(t0));
    }

    QTextCursor first(e.edit->document()->firstBlock());
    t0 = Clock::now();
    first.insertText(QStringLiteral("(*"));
    QApplication::processEvents();
    first.deletePreviousChar();
    first.deletePreviousChar();
    QApplication::processEvents();
    t.comment.push_back(ms_since(t0));
    return t;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString text = routine(10000);
    if (argc > 2 && QByteArray(argv[1]) == "--repaint") {
        // For a profiler: many repaints of one editor, "st" or "trivial".
        Editor e(QByteArray(argv[2]) == "st" ? Kind::St : QByteArray(argv[2]) == "kept" ? Kind::TrivialKept : Kind::Trivial);
        e.edit->setPlainText(text);
        e.edit->setTextCursor(QTextCursor(e.edit->document()->findBlockByNumber(4999)));
        e.edit->centerCursor();
        QApplication::processEvents();
        const auto t0 = Clock::now();
        for (int k = 0; k < 2000; ++k)
            e.edit->viewport()->repaint();
        std::printf("repaint %.3f ms\n", ms_since(t0) / 2000);
        return 0;
    }
    if (argc > 1 && QByteArray(argv[1]) == "--keys") {
        // For a profiler: many keystrokes into the highlighted editor only.
        const Times t = round(Kind::St, text, 2000);
        std::printf("keystroke %.3f ms\n", median(t.key));
        return 0;
    }
    Times plain;
    Times trivial;
    Times trivial_kept;
    Times highlighted;
    using Figure = std::vector<double> Times::*;
    const std::pair<const char*, Figure> figures[] = {
        {"open", &Times::open}, {"keystroke", &Times::key},         {"mid-line", &Times::mid_key},
        {"edit", &Times::edit}, {"repaint", &Times::repaint}, {"comment", &Times::comment},
    };
    constexpr std::size_t kFigures = std::size(figures);
    // Each round's own ratio of the highlighted editor to the minimal one,
    // from the medians of that round: a change of the machine's load falls
    // on both editors of a round alike.
    std::vector<double> same_round[kFigures];
    std::vector<double> same_round_kept[kFigures];
    const auto add = [](std::vector<double>& all, const std::vector<double>& more) {
        all.insert(all.end(), more.begin(), more.end());
    };
    for (int r = 0; r < 5; ++r) {
        const Times p = round(Kind::Plain, text);
        const Times t = round(Kind::Trivial, text);
        const Times k = round(Kind::TrivialKept, text);
        const Times h = round(Kind::St, text);
        for (std::size_t i = 0; i < kFigures; ++i) {
            const Figure f = figures[i].second;
            same_round[i].push_back(median(h.*f) / median(t.*f));
            same_round_kept[i].push_back(median(h.*f) / median(k.*f));
            add(plain.*f, p.*f);
            add(trivial.*f, t.*f);
            add(trivial_kept.*f, k.*f);
            add(highlighted.*f, h.*f);
        }
    }
    std::printf("%-10s %10s %10s %10s %8s %8s   %s\n", "", "plain ms", "trivial ms", "ST ms", "ST/plain", "ST/triv",
                "ST/triv, median of the rounds' own [range]");
    for (std::size_t i = 0; i < kFigures; ++i) {
        const auto& [name, figure] = figures[i];
        const std::vector<double>& a = plain.*figure;
        const std::vector<double>& b = trivial.*figure;
        const std::vector<double>& c = highlighted.*figure;
        const hmi::bench::Spread s = hmi::bench::spread(same_round[i]);
        std::printf("%-10s %10.3f %10.3f %10.3f %8.2f %8.2f   %5.2f [%.2f-%.2f]\n", name, median(a), median(b), median(c),
                    median(c) / median(a), median(c) / median(b), s.median, s.lo, s.hi);
    }
    // The ST editor keeps its blocks' shaped text: beside the minimal
    // highlighter that keeps it too, what painting the colours itself costs.
    std::printf("\n%-10s %14s %8s   %s\n", "", "kept triv ms", "ST/kept", "ST/kept, median of the rounds' own [range]");
    for (std::size_t i = 0; i < kFigures; ++i) {
        const auto& [name, figure] = figures[i];
        const std::vector<double>& b = trivial_kept.*figure;
        const std::vector<double>& c = highlighted.*figure;
        const hmi::bench::Spread s = hmi::bench::spread(same_round_kept[i]);
        std::printf("%-10s %14.3f %8.2f   %5.2f [%.2f-%.2f]\n", name, median(b), median(c) / median(b), s.median, s.lo,
                    s.hi);
    }
    return 0;
}
