/*
 * Tests the variable model. It covers how SetValue stores and quotes a value as field 1 of a
 * four-field definition, the counted atom table that ignores case, and the atom a variable holds
 * for its name. It also covers editing through a lent VariableEditor, the parsing of typed
 * "name=value" entries, and how a change reaches the display, server and conversation services.
 * The second group of tests uses VariableServicesRecorder to capture those calls, including under
 * threads that write and read at the same time.
 */
#include "model/atom_table.h"
#include "model/fields.h"
#include "model/kavel_tree.h"
#include "model/variable_entry.h"
#include "model/variable_lookup.h"
#include "model/variables.h"
#include "platform/service.h"
#include "tests/model/fake_variables.h"
#include "tests/model/variable_services_recorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace model;

TEST(Variable, SetValueKeepsTheValueAsFieldOne)
{
    struct Case {
        const char16_t *definition;
        const char16_t *text;
        const char16_t *stored;  // field 1 afterwards
        const char16_t *expanded; // what '@V' expands to
    };
    // A double quote inside a value becomes two single quotes, except when the whole value is
    // wrapped in quotes. A comma, tab or newline wraps the stored value in double quotes, which
    // expansion removes. For example, "a,b" is stored as "\"a,b\"" and '@V' expands to a,b.
    const Case cases[] = {
        {u"V", u"5", u"5", u"5"},
        {u"V,old,S,a|b!c", u"new", u"new", u"new"},
        {u"V", u"a\"b", u"a''b", u"a''b"},
        {u"V", u"\"quoted\"", u"\"quoted\"", u"quoted"},
        {u"V", u"a\"b\"c\"", u"a''b''c''", u"a''b''c''"}, // an odd count keeps no quote
        {u"V", u"ab\"", u"ab''", u"ab''"},
        {u"V", u"\"abc", u"''abc", u"''abc"},
        {u"V", u"a,b", u"\"a,b\"", u"a,b"},
        {u"V", u"\"a,b\",c", u"\"''a,b'',c\"", u"''a,b'',c"},
        {u"V", u"tab\there", u"\"tab\there\"", u"tab\there"},
        {u"V", u"line\nfeed", u"\"line\nfeed\"", u"line\nfeed"},
        {u"V,,C,srv|top\"ic", u"x,y", u"\"x,y\"", u"x,y"},
    };
    // Receives each stored value so that ExpandField can find what '@V' stands for.
    testing_support::FakeVariables variables;
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        CVar variable{QString::fromUtf16(c.definition)};
        variable.SetValue(QString::fromUtf16(c.text));
        variables.set(u"V"_qs, variable.GetValue());
        EXPECT_EQ(variable.GetValue(), QString::fromUtf16(c.stored));
        EXPECT_EQ(variable.GetName(), u"V"_qs);
        // Field 4 is empty, so no fifth field appears, even when the definition had a link
        // containing '"'.
        EXPECT_EQ(GetField(variable.GetText(), 4), QString());
        EXPECT_EQ(GetField(variable.GetText(), 0, 5), QString()); // exactly four fields
        EXPECT_FALSE(GetField(variable.GetText(), 0, 4).isEmpty());
        EXPECT_EQ(ExpandField(u"@V", 0), QString::fromUtf16(c.expanded));
    }
    CVar variable{u"V,x,S,link"_qs};
    variable.SetValue(QString(300, u'z'));
    // The value is cut to 256 characters: 300 'z's become 256. Mode and link stay as they were.
    EXPECT_EQ(variable.GetValue(), QString(256, u'z'));
    EXPECT_EQ(GetField(variable.GetText(), 2, 4), u"S,link"_qs);
    // SetDataText also replaces field 1.
    variable.SetDataText(u"7"_qs);
    EXPECT_EQ(variable.GetValue(), u"7"_qs);
}

TEST(Atoms, SameNameWithoutRegardToCaseSharesOneCountedAtom)
{
    const Atom a = AddAtom(u"AtomTestName"_qs);
    ASSERT_NE(a, 0);
    // Atoms given for names start at 0xC000.
    EXPECT_GE(a, 0xC000);
    // Adding the same name in another case returns the same atom and keeps the first spelling.
    EXPECT_EQ(AddAtom(u"ATOMTESTNAME"_qs), a);
    EXPECT_EQ(GetAtomName(a), u"AtomTestName"_qs);
    DeleteAtom(a);
    // Each AddAtom adds one holder, so two adds need two deletes before the name goes.
    EXPECT_EQ(GetAtomName(a), u"AtomTestName"_qs); // one holder left
    DeleteAtom(a);
    EXPECT_EQ(GetAtomName(a), QString());
    DeleteAtom(a); // not in use: nothing happens
    EXPECT_EQ(AddAtom(QString()), 0);
    // An empty name and a 256-character name both give atom 0.
    EXPECT_EQ(AddAtom(QString(256, u'x')), 0);
}

TEST(Variable, HoldsTheAtomOfItsName)
{
    Atom renamed = 0;
    {
        CVar variable{u"AtomVar,1"_qs};
        const Atom first = variable.GetAtom();
        EXPECT_EQ(GetAtomName(first), u"AtomVar"_qs);
        // Renaming releases the old name's atom and adds one for the new name. The definition is
        // padded to four fields, "AtomVar2,1,,".
        variable.SetLabel(u"AtomVar2"_qs);
        renamed = variable.GetAtom();
        EXPECT_EQ(GetAtomName(renamed), u"AtomVar2"_qs);
        EXPECT_EQ(GetAtomName(first), QString());
        EXPECT_EQ(variable.GetText(), u"AtomVar2,1,,"_qs);
    }
    // The destructor released the atom of the last name.
    EXPECT_EQ(GetAtomName(renamed), QString());
}

// Records the fields it is shown. On accept it writes a value with a comma, mode C, a link and a
// name, and the variable must not take the name.
class FakeVariableEditor : public VariableEditor {
public:
    bool EditVariable(VariableFields &fields) override
    {
        m_seen = fields;
        if (!m_accept)
            return false;
        fields.value = u"a,b"_qs;
        fields.mode = u'C';
        fields.link = u"srv|topic!item"_qs;
        fields.name = u"Ignored"_qs; // names change by label editing only
        return true;
    }
    bool m_accept = true;
    VariableFields m_seen;
};

TEST(Variable, EditStoresValueModeAndLink)
{
    CVar variable{u"V,1,X"_qs};
    variable.SetError(true);
    // With no editor lent, Edit returns false.
    EXPECT_FALSE(variable.Edit(nullptr));

    FakeVariableEditor editor;
    platform::ServiceRegistration installed = platform::Service<model::VariableEditor>::Lend(editor);
    editor.m_accept = false;
    EXPECT_FALSE(variable.Edit(nullptr));
    EXPECT_EQ(editor.m_seen.name, u"V"_qs);
    EXPECT_EQ(editor.m_seen.value, u"1"_qs);
    EXPECT_EQ(editor.m_seen.mode, u'X');
    // A declined edit leaves the three-field text as it was, not padded.
    EXPECT_EQ(variable.GetText(), u"V,1,X"_qs);

    editor.m_accept = true;
    EXPECT_TRUE(variable.Edit(nullptr));
    // The comma quotes the stored value, and the name stays V.
    EXPECT_EQ(variable.GetText(), u"V,\"a,b\",C,srv|topic!item"_qs);
    EXPECT_FALSE(variable.HasError());

    CVar bare{u"W"_qs};
    editor.m_accept = false;
    bare.Edit(nullptr);
    // A definition with no mode field shows the editor mode N.
    EXPECT_EQ(editor.m_seen.mode, u'N');
}

TEST(NewVariableEntry, SplitsAndChecksTheTypedText)
{
    using Check = NewVariableEntry::Check;
    struct Case {
        const char16_t *typed;
        Check check;
        const char16_t *name;
        const char16_t *value; // nullptr: no value typed
    };
    // The name is the text before the first '='; the rest, even empty, is the value. A name of 32
    // characters passes and 33 is too long. An empty name gives Empty even when a value follows.
    const Case cases[] = {
        {u"NEW", Check::Ok, u"NEW", nullptr},
        {u"NEW=5", Check::Ok, u"NEW", u"5"},
        {u"a.b_9=", Check::Ok, u"a.b_9", u""},
        {u"A=b=c", Check::Ok, u"A", u"b=c"},
        {u"", Check::Empty, u"", nullptr},
        {u"=5", Check::Empty, u"", u"5"},
        {u"A-B", Check::BadCharacter, u"A-B", nullptr},
        {u"A B=1", Check::BadCharacter, u"A B", u"1"},
        {u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456", Check::TooLong, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456", nullptr},
        {u"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", Check::Ok, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", nullptr},
    };
    for (const Case &c : cases) {
        const NewVariableEntry entry = ParseNewVariableEntry(QString::fromUtf16(c.typed));
        SCOPED_TRACE(QString::fromUtf16(c.typed).toStdString());
        EXPECT_EQ(entry.check, c.check);
        EXPECT_EQ(entry.name, QString::fromUtf16(c.name));
        EXPECT_EQ(entry.value.has_value(), c.value != nullptr);
        if (c.value) {
            EXPECT_EQ(*entry.value, QString::fromUtf16(c.value));
        }
    }
    // Only BadCharacter and TooLong map to a message number; the others give 0.
    EXPECT_EQ(NewVariableEntryMessage(Check::BadCharacter), 325);
    EXPECT_EQ(NewVariableEntryMessage(Check::TooLong), 326);
    EXPECT_EQ(NewVariableEntryMessage(Check::Empty), 0);
    EXPECT_EQ(NewVariableEntryMessage(Check::Ok), 0);
}

TEST(NewVariableEntry, AcceptingReusesOrCreatesTheVariable)
{
    CKavelTree tree;
    tree.CreateVariable(u"OLD"_qs);
    // Accepting returns '@' and the name as typed, and sets the value.
    EXPECT_EQ(AcceptNewVariable(ParseNewVariableEntry(u"NEW=5"_qs)), u"@NEW"_qs);
    EXPECT_EQ(tree.GetValue(tree.FindVariable(u"NEW"_qs, false)), u"5"_qs);
    // "old" matches OLD without regard to case, so no variable is added; OLD gets 7 and the
    // returned text keeps the typed spelling.
    EXPECT_EQ(AcceptNewVariable(ParseNewVariableEntry(u"old=7"_qs)), u"@old"_qs);
    EXPECT_EQ(tree.ListVariables(), (QStringList{u"NEW"_qs, u"OLD"_qs}));
    EXPECT_EQ(tree.GetValue(tree.FindVariable(u"OLD"_qs, false)), u"7"_qs);
    // An entry that fails its check returns an empty string and creates nothing.
    EXPECT_EQ(AcceptNewVariable(ParseNewVariableEntry(u"A-B"_qs)), QString());
    EXPECT_EQ(tree.ListVariables().size(), 2);
}

} // namespace

namespace {

using testing_support::VariableServicesRecorder;

TEST(Variable, HostileValueNeverReachesModeOrLink)
{
    // Values holding quotes, commas, tabs and newlines laid out like mode and link fields.
    const QString hostile[] = {u"\"x\",C,SRV|/p!I"_qs, u"x\",C,SRV|/p!I"_qs, u"\"x,\"C\",SRV"_qs,
                               u"x\tC\nSRV|/p!I"_qs};
    for (const QString &text : hostile) {
        SCOPED_TRACE(text.toStdString());
        CVar variable{u"V,1,N,"_qs};
        variable.SetValue(text, true, true);
        // Mode and link stay "N," and the name stays V, whatever the value holds.
        EXPECT_EQ(GetField(variable.GetText(), 2, 4), u"N,"_qs);
        EXPECT_EQ(GetField(variable.GetText(), 0), u"V"_qs);
    }
}

TEST(Variable, ConcurrentWritersAndReadersSeeWholeValues)
{
    VariableServicesRecorder recorder;
    CVar variable{u"V,start,S,"_qs};
    // With these three flags on, each change makes a display, a postAdvise and a poke call.
    variable.SetDisplay(true);
    variable.SetServer(true);
    variable.SetConversationOpen(true);
    // Readers accept the start value or the stored form of a written one: "a,b" is quoted, 300
    // 'x's become 256, and a"b becomes a''b.
    const QStringList values{u"start"_qs, u"\"a,b\""_qs, QString(256, u'x'), u"a''b"_qs};
    const QStringList written{u"a,b"_qs, QString(300, u'x'), u"a\"b"_qs};
    std::vector<std::jthread> threads;
    std::atomic<int> torn{0};
    // Threads 0 and 2 write 500 values each; threads 1 and 3 read and count any value that is not
    // whole.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                if (t % 2 == 0)
                    variable.SetValue(written[(i + t) % written.size()], true, true);
                else if (!values.contains(variable.GetValue()))
                    ++torn;
            }
        });
    }
    // Clearing the jthreads joins them before the counts are read.
    threads.clear();
    EXPECT_EQ(torn.load(), 0);
    // Mode S connects once at construction; then 2 writers × 500 changes × 3 calls = 3000, for
    // 3001 lines.
    EXPECT_EQ(recorder.take().size(), 1 + 2 * 500 * 3); // the connect, then three calls per change
    EXPECT_TRUE(values.contains(variable.GetValue()));
    EXPECT_EQ(GetField(variable.GetText(), 2, 4), u"S,"_qs);
}

TEST(Variable, SetValuePassesTheChangeOn)
{
    VariableServicesRecorder recorder;
    struct Case {
        const char16_t *definition;
        bool displayFlag, server, conversation;
        bool display, notify;
        QStringList calls; // after the value "a\"b" is set
    };
    // Display needs both the flag and the display argument, and shows the raw a"b. postAdvise
    // needs server and notify, and sends the stored a''b. An open conversation pokes for C and S
    // but not for R.
    const Case cases[] = {
        {u"V,1,N,", false, false, false, true, true, {}},
        {u"V,1,N,", true, false, false, true, true, {u"display V V a\"b"_qs}},
        {u"V,1,N,", true, false, false, false, true, {}},
        {u"V,1,S,", false, true, false, true, true, {u"postAdvise V a''b"_qs}},
        {u"V,1,S,", false, true, false, true, false, {}},
        {u"V,1,C,s|t!i", false, false, true, true, true, {u"poke V a''b"_qs}},
        {u"V,1,R,s|t!i", false, false, true, true, true, {}},
        {u"V,1,C,s|t!i", false, false, false, true, true, {}},
        {u"V,1,S,", true, true, true, true, true,
         {u"display V V a\"b"_qs, u"postAdvise V a''b"_qs, u"poke V a''b"_qs}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.definition).toStdString());
        CVar variable{QString::fromUtf16(c.definition)};
        variable.SetDisplay(c.displayFlag);
        variable.SetServer(c.server);
        variable.SetConversationOpen(c.conversation);
        // Clears the connect line recorded when the variable was built.
        recorder.take();
        variable.SetValue(u"a\"b"_qs, c.display, c.notify);
        EXPECT_EQ(recorder.take(), c.calls);
        variable.SetConversationOpen(false);
    }
}

TEST(Variable, LinkFollowsBuildRenameEditAndDestruction)
{
    VariableServicesRecorder recorder;
    FakeVariableEditor editor;
    platform::ServiceRegistration installed = platform::Service<model::VariableEditor>::Lend(editor);
    {
        CVar variable{u"V,1,S,"_qs};
        EXPECT_EQ(variable.Mode(), u"S"_qs);
        // A variable in mode S connects as soon as it is built.
        EXPECT_EQ(recorder.take(), QStringList{u"connect V S"_qs});

        variable.SetLabel(u"W"_qs);
        // Both lines already carry the new name W.
        EXPECT_EQ(recorder.take(), (QStringList{u"disconnect W"_qs, u"connect W S"_qs}));

        editor.m_accept = false;
        EXPECT_FALSE(variable.Edit(nullptr));
        // A declined edit makes no link or push calls.
        EXPECT_EQ(recorder.take(), QStringList());

        // The editor makes it a client of srv|topic!item with the value a,b.
        editor.m_accept = true;
        variable.SetDisplay(true);
        variable.SetServer(true); // until the link layer clears it on disconnect
        variable.SetConversationOpen(true);
        EXPECT_TRUE(variable.Edit(nullptr));
        EXPECT_EQ(variable.Mode(), u"C"_qs);
        const QString definition = u"W,\"a,b\",C,srv|topic!item"_qs;
        // The link is rebuilt for mode C. Display gets the unquoted a,b, while postAdvise and poke
        // get the stored "a,b". The push carries the 24-character definition with length 25 and
        // item id 0.
        EXPECT_EQ(recorder.take(),
                  (QStringList{u"disconnect W"_qs, u"connect W C"_qs, u"display W W a,b"_qs,
                               u"postAdvise W \"a,b\""_qs, u"poke W \"a,b\""_qs,
                               u"addNode 33 "_qs + definition + u' ' + QString::number(definition.size() + 1) + u" 0 1 []"_qs, u"pause 100"_qs}));
        variable.SetServer(false);
        variable.SetConversationOpen(false);
        variable.SetDisplay(false);
    }
    // Destruction disconnects the link.
    EXPECT_EQ(recorder.take(), QStringList{u"disconnect W"_qs});
}

} // namespace
