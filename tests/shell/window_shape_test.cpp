// The window stays a thin shell: what a feature adds to the designer lives
// in that feature's folder (its module, its window part, the services it
// publishes through the kit), so adding one never touches the window's
// header. These read the header as text.
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QString>

#include <gtest/gtest.h>

namespace {

QString window_header()
{
    QFile file(QStringLiteral(TORNELO_SOURCE_DIR "/src/shell/main_window.h"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The names of the methods (and signals) that class MainWindow declares:
// every statement of its body, inline bodies left out, that declares a
// function (a name followed by its parameters, with no "=" or an open
// template argument list before it).
QSet<QString> window_methods(QString text)
{
    static const QRegularExpression line_comment(QStringLiteral("//[^\n]*"));
    static const QRegularExpression block_comment(QStringLiteral("/\\*.*?\\*/"),
                                                  QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression access(QStringLiteral("\\b(public|private|protected|signals)(\\s+slots)?\\s*:"));
    static const QRegularExpression trailing_name(QStringLiteral("([A-Za-z_~]\\w*)\\s*$"));
    text.remove(line_comment).remove(block_comment);
    const QString opening = QStringLiteral("class MainWindow : public QMainWindow {");
    qsizetype i = text.indexOf(opening);
    if (i < 0)
        return {};
    i += opening.size();
    QString body;
    for (int depth = 1; i < text.size() && depth > 0; ++i) {
        const QChar c = text[i];
        if (c == u'{')
            ++depth;
        else if (c == u'}' && --depth == 1)
            body += u';';  // an inline body ends its declaration
        else if (depth == 1)
            body += c;
    }
    QSet<QString> names;
    for (QString statement : body.split(u';')) {
        statement.remove(access);
        const qsizetype paren = statement.indexOf(u'(');
        if (paren < 0)
            continue;
        const QString head = statement.left(paren);
        if (head.contains(u'=') || head.count(u'<') != head.count(u'>'))
            continue;
        const QRegularExpressionMatch m = trailing_name.match(head);
        if (m.hasMatch())
            names.insert(m.captured(1));
    }
    return names;
}

TEST(WindowShape, TheWindowDeclaresNoMoreMethodsThanItsOwn)
{
    const QString header = window_header();
    ASSERT_FALSE(header.isEmpty());
    const QSet<QString> methods = window_methods(header);
    // The window's own methods: construction, layout, the command table and
    // the slots its commands and signals land on. A feature's window part
    // lives in the feature's folder (or a part of the shell's own, like the
    // AI part, shell/window_ai.h) and is reached through the kit's services:
    // a change that adds a method here adds it for one feature, and this
    // number goes up only with the reason written beside it.
    // 90: _window_closed, which ends the program with the window whatever
    // a feature has left open.
    EXPECT_EQ(methods.size(), 90) << QStringList(methods.values()).join(u' ').toStdString();
    // No part of the shell reads the window's private members.
    EXPECT_FALSE(header.contains(QStringLiteral("friend ")));
}

}  // namespace
