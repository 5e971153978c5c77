// The routine editor window's two hot paths, each beside a baseline measured
// in the same process on the same data:
//   binding table - refilling the table of a routine with 10,000 bindable
//                   rows that the table already shows (the existing
//                   bindings are read back, every cell made anew, all inside
//                   the bulk guard), beside filling the same rows into an
//                   empty table; goal: within 2x;
//   completion    - one keystroke in the middle of a 10,000-line routine in
//                   the completing editor (the declaration scans of the
//                   whole text, the candidate model, the popup), beside the
//                   same keystroke in a plain QPlainTextEdit holding the
//                   same text; goal: under one frame (16.7 ms).
// Both include the event processing that lays out and paints the result.
// Rounds are interleaved and the median of each is printed.
#include "bench_timing.h"

#include "core/value.h"
#include "dialogs/prompter.h"
#include "features/logic_editor/ui/routine_editor_dialog.h"
#include "widgets/st/st_completing_editor.h"
#include "widgets/st/st_declarations.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTextBlock>

#include <cstdio>
#include <vector>

namespace {

using namespace hmi;
using bench::Clock;
using bench::median;
using bench::ms_since;

constexpr int kRows = 10000;
constexpr int kLines = 10000;
constexpr int kRounds = 7;

void table_bench()
{
    Dict bindings;
    for (int i = 1; i <= kRows; i += 2)
        bindings.set(QStringLiteral("In[%1]").arg(i), QStringLiteral("Tag_%1").arg(i));
    Dict routine{{"name", "Big"},
                 {"source", QStringLiteral("VAR_INPUT\n  In : ARRAY[1..%1] OF BOOL;\nEND_VAR\n").arg(kRows)},
                 {"var_bindings", bindings}};
    widgets::RecordingPrompter prompter;
    LogicRoutineEditorDialog window(routine, List(), RoutineEditorServices(), prompter);
    window.resize(1180, 680);
    window.show();
    QApplication::processEvents();
    QTableWidget* table = window.table();
    if (table->rowCount() != kRows) {
        std::printf("table has %d rows, expected %d\n", table->rowCount(), kRows);
        return;
    }
    std::vector<double> refill;
    std::vector<double> empty_fill;
    for (int r = 0; r < kRounds; ++r) {
        table->setRowCount(0);
        QApplication::processEvents();
        auto t0 = Clock::now();
        window._refresh_binding_table();
        QApplication::processEvents();
        empty_fill.push_back(ms_since(t0));

        t0 = Clock::now();
        window._refresh_binding_table();
        QApplication::processEvents();
        refill.push_back(ms_since(t0));
    }
    const double a = median(refill);
    const double b = median(empty_fill);
    std::printf("binding table, %d rows: refill %.1f ms, fill of an empty table %.1f ms, ratio %.2fx (goal 2x)\n",
                kRows, a, b, a / b);
}

QString big_routine()
{
    QString s = QStringLiteral("VAR_INPUT\n");
    int line = 1;
    for (int i = 0; i < 1000; ++i, ++line)
        s += QStringLiteral("  Valve%1 : BOOL;\n").arg(i);
    s += QStringLiteral("END_VAR\nVAR\n");
    line += 2;
    for (int i = 0; i < 500; ++i, ++line)
        s += QStringLiteral("  Delay%1 : TON;\n").arg(i);
    s += QStringLiteral("END_VAR\n");
    ++line;
    for (; line < kLines; ++line)
        s += QStringLiteral("Valve%1 := Delay%2.Q AND NOT Valve%3;\n").arg(line % 1000).arg(line % 500).arg((line + 1) % 1000);
    return s;
}

void key(QWidget* w, int k, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
}

// At the end of line 5,000 types "De" (a word of two letters: the popup
// opens) and deletes it again; the time of the keystroke that makes the
// two-letter word, with its event processing.
double keystroke(QPlainTextEdit* editor, int rounds)
{
    QTextCursor c(editor->document()->findBlockByNumber(kLines / 2));
    c.movePosition(QTextCursor::EndOfBlock);
    editor->setTextCursor(c);
    key(editor, Qt::Key_Return, QStringLiteral("\n"));
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        key(editor, Qt::Key_D, QStringLiteral("D"));
        QApplication::processEvents();
        auto t0 = Clock::now();
        key(editor, Qt::Key_E, QStringLiteral("e"));
        QApplication::processEvents();
        times.push_back(ms_since(t0));
        key(editor, Qt::Key_Backspace, QString());
        key(editor, Qt::Key_Backspace, QString());
        QApplication::processEvents();
    }
    return median(times);
}

void completion_bench()
{
    const QString text = big_routine();
    widgets::STCompletingEditor completing(text, [&] {
        return widgets::_declared_var_names_with_members(completing.toPlainText());
    });
    QPlainTextEdit plain(text);
    for (QPlainTextEdit* e : {static_cast<QPlainTextEdit*>(&completing), &plain}) {
        e->resize(900, 600);
        e->show();
        e->setFocus();
    }
    QApplication::processEvents();
    std::vector<double> comp;
    std::vector<double> base;
    for (int r = 0; r < kRounds; ++r) {
        comp.push_back(keystroke(&completing, 5));
        base.push_back(keystroke(&plain, 5));
    }
    std::vector<double> scan;
    for (int r = 0; r < kRounds; ++r) {
        const auto t0 = Clock::now();
        const QStringList names = widgets::_declared_var_names_with_members(completing.toPlainText());
        scan.push_back(ms_since(t0));
        bench::clobber((void*)&names);
    }
    const int candidates = int(widgets::_declared_var_names_with_members(completing.toPlainText()).size());
    std::printf("completion, %d lines (%d candidates): %.2f ms per keystroke that opens the popup "
                "(of which the declaration scans %.2f ms), plain editor %.2f ms (goal under 16.7 ms)\n",
                kLines, candidates, median(comp), median(scan), median(base));
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    table_bench();
    completion_bench();
    return 0;
}
