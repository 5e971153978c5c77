// The data type text editor: the name written by a validation, the save,
// and "Save anyway?" on a syntax error.

#include "features/logic_editor/ui/udt_editor_dialog.h"

#include "core/record.h"
#include "dialogs/prompter.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace hmi {
namespace {

// A complete declaration on one line, so the other tests can derive a valid type with another name
// by replacing "Pump", as with "Valve" and "Tank".
const QString kPump = QStringLiteral("TYPE Pump : STRUCT Run : BOOL; END_STRUCT END_TYPE");

TEST(UdtEditorDialog, OpeningValidationWritesTheParsedName)
{
    widgets::RecordingPrompter prompter;
    // The stored name differs from the one in the source, so "Pump" in the record after
    // construction can only come from the validation run on opening.
    Dict rec{{"name", "Type1"}, {"source", kPump}, {"kept", 1}};
    LogicUdtEditorDialog d(rec, prompter);
    EXPECT_EQ(str(rec, u"name"), "Pump");
    // The title keeps the name the record had before that validation: "Type1", although the record
    // already says "Pump".
    EXPECT_EQ(d.windowTitle(), "Data Type — Type1");
    EXPECT_EQ(d.status_label()->text(), "");
    EXPECT_EQ(d.status_label()->styleSheet(), "color:#1a8a4a; font-weight:bold;");

    // The declaration is cut off before its members. A failed validation marks the error with one
    // extra selection and must leave the name of the last good one.
    d.editor()->setPlainText("TYPE Pump : STRUCT");
    EXPECT_FALSE(d._validate());
    EXPECT_TRUE(d.status_label()->text().startsWith("Syntax error at line 1, column "));
    EXPECT_EQ(str(rec, u"name"), "Pump");
    EXPECT_EQ(d.editor()->extraSelections().size(), 1);
    d.editor()->setPlainText(QString(kPump).replace("Pump", "Valve"));
    EXPECT_TRUE(d._validate());
    EXPECT_EQ(d.status_label()->text(), "OK — no syntax errors.");
    EXPECT_TRUE(d.editor()->extraSelections().isEmpty());
    EXPECT_EQ(str(rec, u"name"), "Valve");
    // Validation writes the name straight into the caller's record, so rejecting does not bring
    // the old one back. The source waits for a save and is still the original text.
    d.reject();
    EXPECT_EQ(str(rec, u"name"), "Valve");
    EXPECT_EQ(str(rec, u"source"), kPump);

    bool found = false;
    // The doubled ampersand is Qt's escape for a literal "&" in a button text, and text() returns
    // it unresolved.
    for (auto* b : d.findChildren<QPushButton*>())
        found = found || b->text() == "Save && Close";
    EXPECT_TRUE(found);
}

TEST(UdtEditorDialog, SaveAndSaveAnyway)
{
    widgets::RecordingPrompter prompter;
    Dict rec{{"name", "Old"}, {"source", kPump}};
    LogicUdtEditorDialog d(rec, prompter);
    const QString broken = "TYPE Valve : STRUCT\n Open : ;\nEND_STRUCT END_TYPE";
    d.editor()->setPlainText(broken);
    // Answering No must leave the dialog unaccepted and the stored source as it was.
    prompter.answer(QMessageBox::No);
    d._save_and_close();
    ASSERT_EQ(prompter.calls().size(), 1u);
    EXPECT_EQ(prompter.calls()[0].title, "Syntax Error");
    EXPECT_TRUE(prompter.calls()[0].text.startsWith("line 2, column "));
    EXPECT_TRUE(prompter.calls()[0].text.endsWith("\n\nSave anyway?"));
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_EQ(str(rec, u"source"), kPump);

    prompter.answer(QMessageBox::Yes);
    d._save_and_close();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(str(rec, u"source"), broken);
    EXPECT_EQ(str(rec, u"name"), "Pump");  // the last validated name stays
    EXPECT_TRUE(d.changed());

    // A record without keys is filled by the dialog itself, with the name placed before the
    // source.
    Dict empty;
    LogicUdtEditorDialog e(empty, prompter);
    EXPECT_EQ(e.windowTitle(), "Data Type — ");
    e.editor()->setPlainText(QString(kPump).replace("Pump", "Tank"));
    e._save_and_close();
    EXPECT_EQ(empty.keys(), (QStringList{"name", "source"}));
    EXPECT_EQ(str(empty, u"name"), "Tank");
}

}  // namespace
}  // namespace hmi
