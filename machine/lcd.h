#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace machine {

class CMachineBase;

// The character LCD (4 lines of 20, HD44780 command set) a controller can carry. A machine's
// binding starts unbound; only LcdInit binds it. Everything here runs on the calling thread
// (the job thread for the Get Variable node) and talks to the controller through the
// machine's LcdCommand and LcdWrite.
struct LcdBinding {
    CMachineBase *machine = nullptr;
    std::uint32_t value = 0;
    std::uint32_t length = 0; // bytes LcdPrintLine writes at most
};

// HD44780 command bytes.
inline constexpr std::uint16_t LCD_FUNCTION_SET = 0x38;
inline constexpr std::uint16_t LCD_ENTRY_MODE = 0x06;
inline constexpr std::uint16_t LCD_CLEAR = 0x01;
inline constexpr std::uint16_t LCD_HOME = 0x02;
inline constexpr std::uint16_t LCD_DISPLAY_ON = 0x0C;
inline constexpr std::uint16_t LCD_DISPLAY_BLINK = 0x0D;
inline constexpr std::uint16_t LCD_CURSOR_LEFT = 0x10;

// The set-address command of line 0..3; nothing for another line.
std::optional<std::uint16_t> LcdLineAddress(int line);

// Binds the LCD to `machine` and runs the initialisation sequence (blocks about 130 ms).
void LcdInit(LcdBinding &lcd, CMachineBase *machine, std::uint32_t value, std::uint32_t length);

// Moves to the start of `line` (0..3; another line writes at the cursor) and writes the
// text's UTF-16 code units low byte first, at most `length` bytes and never more than the
// text holds. Nothing without a bound machine.
void LcdPrintLine(const LcdBinding &lcd, int line, const QString &text);

// The dialog that echoes what the operator types onto the LCD. `run` shows it modally for
// `machine`, accepting at most `maxChars` characters, and returns the answer (empty on
// Cancel), or nothing when it could not be shown.
class LcdPromptDialog {
public:
    virtual ~LcdPromptDialog() = default;
    virtual std::optional<QString> run(CMachineBase &machine, int maxChars) = 0;
};

// Asks the operator through `dialog` with a blinking cursor on line 1 of the LCD and clears
// the LCD afterwards. False, with `answer` untouched, without a bound machine.
bool LcdPrompt(const LcdBinding &lcd, int unused1, int unused2, QString &answer, int maxChars,
               LcdPromptDialog &dialog);

// What the LCD prompt's edit does with each typed character: it echoes printable characters
// to the LCD up to the maximum, blanks the last one on backspace and swallows the rest, so
// the edit shows exactly what reached the LCD.
class LcdTyping {
public:
    LcdTyping(CMachineBase &machine, int maxChars);

    // Handles one typed character; true when the edit should take the key as well.
    bool OnChar(char16_t c);
    const QString &Typed() const { return m_typed; }

private:
    CMachineBase &m_machine;
    int m_maxChars;
    QString m_typed;
};

} // namespace machine
