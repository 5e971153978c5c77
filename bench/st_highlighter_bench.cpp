// The Structured Text highlighter on a 10,000-line routine, beside the same
// plain-text editor without a highlighter, in the same run:
//   open      - setPlainText of the whole routine and the layout of the
//               visible part, with every line highlighted once;
//   keystroke - one character typed in line 5,000 and the events it posts;
//   comment   - "(*" typed at the start of line 1, which turns every later
//               line into comment (each is highlighted again), then removed.
// Rounds are interleaved; medians in milliseconds.
#include "bench_timing.h"

#include "widgets/st/st_highlighter.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>

#include <cstdio>
#include <memory>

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

struct Editor {
    explicit Editor(bool highlight)
    {
        edit = std::make_unique<QPlainTextEdit>();
        edit->resize(900, 700);
        edit->show();
        if (highlight)
            new hmi::widgets::StHighlighter(edit->document());
    }
    std::unique_ptr<QPlainTextEdit> edit;
};

struct Times {
    std::vector<double> open, key, comment;
};

void round(bool highlight, const QString& text, Times& t)
{
    Editor e(highlight);
    QApplication::processEvents();
    auto t0 = Clock::now();
    e.edit->setPlainText(text);
    QApplication::processEvents();
    t.open.push_back(ms_since(t0));

    QTextCursor c(e.edit->document()->findBlockByNumber(4999));
    c.movePosition(QTextCursor::EndOfBlock);
    e.edit->setTextCursor(c);
    QApplication::processEvents();
    for (int k = 0; k < 20; ++k) {
        t0 = Clock::now();
        e.edit->textCursor().insertText(QStringLiteral("x"));
        QApplication::processEvents();
        t.key.push_back(ms_since(t0));
    }

    QTextCursor first(e.edit->document()->firstBlock());
    t0 = Clock::now();
    first.insertText(QStringLiteral("(*"));
    QApplication::processEvents();
    first.deletePreviousChar();
    first.deletePreviousChar();
    QApplication::processEvents();
    t.comment.push_back(ms_since(t0));
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString text = routine(10000);
    Times plain;
    Times highlighted;
    for (int r = 0; r < 5; ++r) {
        round(false, text, plain);
        round(true, text, highlighted);
    }
    std::printf("%-10s %12s %12s %8s\n", "", "plain ms", "highlight ms", "ratio");
    const auto row = [](const char* name, const std::vector<double>& a, const std::vector<double>& b) {
        std::printf("%-10s %12.3f %12.3f %8.2f\n", name, median(a), median(b), median(b) / median(a));
    };
    row("open", plain.open, highlighted.open);
    row("keystroke", plain.key, highlighted.key);
    row("comment", plain.comment, highlighted.comment);
    return 0;
}
