// The user manual describes the program as it is: no passage says of a
// command that the window offers, enabled, that it is not built or not there
// yet.
#include "window_fixture.h"

#include "dialogs/not_available.h"
#include "kit/logic_services.h"
#include "kit/logic_windows.h"
#include "kit/services.h"
#include "shell/command_table.h"
#include "shell/logic_window_controller.h"
#include "shell/window_feature_host.h"

#include <QAction>
#include <QDir>
#include <QPushButton>
#include <QRegularExpression>

namespace hmi::test {
namespace {

// What the manual would call a command: its menu text without the ellipsis,
// the accelerator marks and the leading symbols.
QString command_name(QString text)
{
    text.remove(u'&').remove(QChar(0x2026));
    qsizetype start = 0;
    while (start < text.size() && !text.at(start).isLetterOrNumber())
        ++start;
    return text.mid(start).trimmed();
}

// Each sentence of the manual, with the heading it stands under.
struct Passage {
    QString file;
    QString heading;
    QString sentence;
};

std::vector<Passage> manual_passages()
{
    std::vector<Passage> out;
    const QDir dir(QStringLiteral(TORNELO_SOURCE_DIR "/docs/manual"));
    for (const QString& name : dir.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name)) {
        QString heading;
        QStringList paragraph;
        const auto flush = [&] {
            const QString text = paragraph.join(u' ').simplified();
            paragraph.clear();
            static const QRegularExpression end(QStringLiteral(R"((?<=[.!?])\s+)"));
            for (const QString& s : text.split(end, Qt::SkipEmptyParts))
                out.push_back({name, heading, s});
        };
        const QString text = QString::fromUtf8(read_file(dir.filePath(name)));
        for (const QString& line : text.split(u'\n')) {
            if (line.startsWith(u'#')) {
                flush();
                heading = line;
            } else if (line.trimmed().isEmpty()) {
                flush();
            } else {
                paragraph << line;
            }
        }
        flush();
    }
    return out;
}

class ManualTruthTest : public WindowTest {};

TEST_F(ManualTruthTest, NoPassageSaysAnEnabledCommandIsNotBuilt)
{
    auto w = make_window();
    QStringList enabled;
    for (const CommandRow& row : command_table()) {
        QAction* action = row.member ? (*w).*(row.member) : nullptr;
        // A command of a feature that is not built carries the tooltip
        // that says so.
        if (row.kind == MenuItemKind::Command && action &&
            action->toolTip() != not_available_tooltip(row.tooltip) && !command_name(action->text()).isEmpty())
            enabled << command_name(action->text());
    }
    ASSERT_TRUE(enabled.contains(QStringLiteral("AI Project Builder")));
    // The routine editor's AI Assist button, as its window offers it.
    const Dict pump{{QStringLiteral("routine_id"), 7},
                    {QStringLiteral("name"), QStringLiteral("Pump")},
                    {QStringLiteral("source"), QStringLiteral("x := 1;")}};
    w->_doc().logic_routines().append(Value(pump));
    w->_feature_host->services().get<RoutineEditors>().show_routine_editor(pump);
    LogicWindow* editor = w->_logic_ctl->routine_editors().find(7);
    ASSERT_NE(editor, nullptr);
    for (const QPushButton* b : editor->findChildren<QPushButton*>()) {
        if (b->text() == u"AI Assist" && b->isEnabled())
            enabled << b->text();
    }
    editor->close();
    ASSERT_TRUE(enabled.contains(QStringLiteral("AI Assist")));

    // What a passage says of a command that is not there: in so many words
    // (then the heading may name the command), or by how the window would
    // show it, "greyed out until it is built" (then the sentence names it:
    // a section on a command may well say that a box of its window is
    // greyed out).
    static const QRegularExpression not_there(
        QStringLiteral(R"(not built|not yet|not available|unavailable|not part of this version|)"
                       R"(until it is built|until they are built|not implemented|not offered)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression shown_off(
        QStringLiteral(R"(gr[ae]yed[- ]out|shown disabled|(is|are|stays|stay) disabled)"),
        QRegularExpression::CaseInsensitiveOption);
    ASSERT_TRUE(QStringLiteral("AI Assist is greyed out until it is built").contains(not_there));
    ASSERT_TRUE(QStringLiteral("The AI Project Builder is grayed out.").contains(shown_off));
    const std::vector<Passage> passages = manual_passages();
    ASSERT_GT(passages.size(), 1000u);
    for (const Passage& p : passages) {
        const bool says_missing = p.sentence.contains(not_there);
        if (!says_missing && !p.sentence.contains(shown_off))
            continue;
        for (const QString& name : enabled) {
            const QRegularExpression named(QStringLiteral(R"((?<!\w))") + QRegularExpression::escape(name) +
                                           QStringLiteral(R"((?!\w))"));
            EXPECT_FALSE(p.sentence.contains(named) || (says_missing && p.heading.contains(named)))
                << p.file.toStdString() << " names the enabled command \"" << name.toStdString()
                << "\" as not there: " << p.heading.toStdString() << " / " << p.sentence.toStdString();
        }
    }
}

}  // namespace
}  // namespace hmi::test
