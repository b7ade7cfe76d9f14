/*
 * Drives the controller's character LCD through the machine's LcdCommand and LcdWrite. LcdInit
 * binds a machine and sends the start-up commands. LcdPrintLine and LcdPrompt do nothing until a
 * machine is bound, and LcdTyping echoes the prompt's keystrokes. Waits come both from sleeping on
 * the calling thread and from the delay passed with each command.
 */
#include "machine/lcd.h"

#include "machine/machine_base.h"

#include <QByteArray>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <thread>

namespace machine {

namespace {

constexpr std::uint16_t kLineDelayMs = 40;

void pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

std::optional<std::uint16_t> LcdLineAddress(int line)
{
    static constexpr std::uint16_t kAddress[] = {0x80, 0xC0, 0x94, 0xD4};
    if (line < 0 || line > 3)
        return std::nullopt;
    return kAddress[line];
}

void LcdInit(LcdBinding &lcd, CMachineBase *machine, std::uint32_t value, std::uint32_t length)
{
    lcd.machine = machine;
    lcd.value = value;
    lcd.length = length;
    if (!machine)
        return;
    // With the later sleeps, initialisation blocks the calling thread for at least 126 ms.
    for (int i = 0; i < 3; ++i) {
        machine->LcdCommand(LCD_FUNCTION_SET, 0);
        pause(30);
    }
    machine->LcdCommand(LCD_ENTRY_MODE, kLineDelayMs);
    machine->LcdCommand(LCD_CLEAR, 0);
    pause(3);
    machine->LcdCommand(LCD_HOME, 0);
    pause(3);
    machine->LcdCommand(LCD_CLEAR, 0);
    pause(30);
}

void LcdPrintLine(const LcdBinding &lcd, int line, const QString &text)
{
    if (!lcd.machine)
        return;
    // Outside 0..3 no address is sent, so the text goes where the cursor stands.
    if (const auto address = LcdLineAddress(line))
        lcd.machine->LcdCommand(*address, kLineDelayMs);
    // "AB" becomes 41 00 42 00; with length 3 only 41 00 42 is written.
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    const auto count = std::min<std::size_t>(lcd.length, std::size_t(bytes.size()));
    lcd.machine->LcdWrite(reinterpret_cast<const std::uint8_t *>(bytes.constData()), count);
}

bool LcdPrompt(const LcdBinding &lcd, int, int, QString &answer, int maxChars,
               LcdPromptDialog &dialog)
{
    if (!lcd.machine)
        return false;
    CMachineBase &machine = *lcd.machine;
    machine.LcdCommand(0xC0, kLineDelayMs);
    machine.LcdCommand(LCD_DISPLAY_BLINK, kLineDelayMs);
    // answer changes only when the dialog was shown, and becomes empty on Cancel; true is returned
    // either way.
    if (const auto typed = dialog.run(machine, maxChars))
        answer = *typed;
    machine.LcdCommand(LCD_DISPLAY_ON, kLineDelayMs);
    machine.LcdCommand(LCD_CLEAR, 2500);
    return true;
}

LcdTyping::LcdTyping(CMachineBase &machine, int maxChars) : m_machine(machine), m_maxChars(maxChars)
{
}

bool LcdTyping::OnChar(char16_t c)
{
    // A backspace with nothing typed falls through and, not being printable, is swallowed.
    if (c == u'\b' && !m_typed.isEmpty()) {
        const std::uint8_t blank = ' ';
        m_machine.LcdCommand(LCD_CURSOR_LEFT, kLineDelayMs);
        m_machine.LcdWrite(&blank, 1);
        m_machine.LcdCommand(LCD_CURSOR_LEFT, kLineDelayMs);
        m_typed.chop(1);
        return true;
    }
    // Units above 0xFF are refused before isprint is called, since isprint takes only unsigned
    // char values.
    if (c > 0xFF || !std::isprint(static_cast<unsigned char>(c)))
        return false;
    if (m_typed.size() >= m_maxChars)
        return false;
    m_typed.append(QChar(c));
    const std::uint8_t low = std::uint8_t(c & 0xFF);
    m_machine.LcdWrite(&low, 1);
    return true;
}

} // namespace machine
