#include "machine/lcd.h"
#include "tests/machine/recording_machine.h"

#include <gtest/gtest.h>

using namespace machine;
using machine_testing::RecordingLcdMachine;
using Calls = std::vector<std::string>;

namespace {

// Stands in for the prompt dialog: it returns the answer given at construction every time and
// records how often it ran and which maxChars it was handed.
class FixedAnswer : public LcdPromptDialog {
public:
    explicit FixedAnswer(std::optional<QString> answer) : m_answer(std::move(answer)) {}
    std::optional<QString> run(CMachineBase &, int maxChars) override
    {
        ++runs;
        lastMax = maxChars;
        return m_answer;
    }
    int runs = 0;
    int lastMax = 0;

private:
    std::optional<QString> m_answer;
};

TEST(Lcd, AnUnboundLcdSendsNothingAndPromptsNothing)
{
    // A default binding has no machine, and both calls below check for one before doing anything.
    LcdBinding lcd;
    LcdPrintLine(lcd, 0, "Hello");
    QString answer = "kept";
    FixedAnswer dialog(QString("typed"));
    // The prompt fails without running the dialog and leaves answer untouched, so the caller's
    // default value survives.
    EXPECT_FALSE(LcdPrompt(lcd, 0, 0, answer, 10, dialog));
    EXPECT_EQ(answer, "kept");
    EXPECT_EQ(dialog.runs, 0);
}

TEST(Lcd, InitSendsTheHd44780Sequence)
{
    RecordingLcdMachine m;
    LcdBinding lcd;
    // Init sends the sequence and also fills in the binding, so later helpers can use the machine
    // and the 40-character length it stored.
    LcdInit(lcd, &m, 7, 40);
    EXPECT_EQ(m.calls, (Calls{"C56/0", "C56/0", "C56/0", "C6/40", "C1/0", "C2/0", "C1/0"}));
    EXPECT_EQ(lcd.machine, &m);
    EXPECT_EQ(lcd.length, 40u);
}

TEST(Lcd, PrintLineAddressesTheLineAndNeverReadsPastTheText)
{
    RecordingLcdMachine m;
    LcdBinding lcd{&m, 0, 40};
    LcdPrintLine(lcd, 1, "AB");
    // Two characters are four bytes, however long the binding's length is.
    EXPECT_EQ(m.calls, (Calls{"C192/40", std::string("WA\0B\0", 5)}));

    m.calls.clear();
    // With length 3 the write stops after three bytes, X, 0, Y, so the text is cut to the
    // binding's length.
    lcd.length = 3;
    LcdPrintLine(lcd, 4, "XYZ"); // no address: at the cursor
    EXPECT_EQ(m.calls, (Calls{std::string("WX\0Y", 4)}));
}

TEST(Lcd, PromptBlinksAsksAndClears)
{
    RecordingLcdMachine m;
    LcdBinding lcd{&m, 0, 40};
    QString answer;
    FixedAnswer dialog(QString("42"));
    // The answer comes from the dialog, and the maximum of 6 reaches it unchanged; the listed
    // commands are sent around the dialog run.
    EXPECT_TRUE(LcdPrompt(lcd, 9, 9, answer, 6, dialog));
    EXPECT_EQ(answer, "42");
    EXPECT_EQ(dialog.lastMax, 6);
    EXPECT_EQ(m.calls, (Calls{"C192/40", "C13/40", "C12/40", "C1/2500"}));
}

TEST(Lcd, TypingEchoesPrintableCharactersUpToTheMaximum)
{
    RecordingLcdMachine m;
    // Maximum of 2 characters: the third printable key below is refused and sends nothing.
    LcdTyping typing(m, 2);
    EXPECT_FALSE(typing.OnChar(u'\b')); // nothing typed: nothing sent
    EXPECT_FALSE(typing.OnChar(u'\t'));
    EXPECT_FALSE(typing.OnChar(u'\x1b'));
    EXPECT_TRUE(m.calls.empty());
    EXPECT_TRUE(typing.OnChar(u'A'));
    EXPECT_TRUE(typing.OnChar(u'7'));
    EXPECT_FALSE(typing.OnChar(u'x')); // the maximum is reached
    EXPECT_EQ(typing.Typed(), "A7");
    // Backspace removes the last character and is echoed as a cursor command, a space write, then
    // the cursor command again, as the recorded calls show.
    EXPECT_TRUE(typing.OnChar(u'\b'));
    EXPECT_EQ(typing.Typed(), "A");
    EXPECT_EQ(m.calls, (Calls{"WA", "W7", "C16/40", "W ", "C16/40"}));
}

} // namespace
