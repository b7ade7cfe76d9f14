#pragma once

#include "platform/user_dialogs.h"

#include <QString>
#include <QStringView>

namespace datasources {

// A get stores at most this many characters; a put sends at most this many.
inline constexpr int kTransferCapacity = 255;
// A decoded format keeps at most this many characters.
inline constexpr int kMaxTransferFormat = 80;

// Replaces each caret pair by one control character (^M is 13, ^[ is 27) and keeps at most
// `limit` characters (a format's 80 unless told). ^@, a lone '^' at the end or a NUL in the
// input ends the text.
QString DecodeCaretControls(QStringView input, int limit = kMaxTransferFormat);

// What the current element of a format asks for. The same walk serves gets and puts.
struct TransferState {
    int remaining = kTransferCapacity; // characters a get may still store; 0 ends any operation
    int take = 0;
    int skip = 0;
    char16_t literal = 0;    // 0: none
    char16_t start = 0;      // 0: none
    char16_t terminator = 0; // 0: none
    bool skipMode = false;
};

// A transfer format run as one get: takes the characters of a stream that the format selects.
// Characters are fed one at a time; the get is complete when Remaining() is 0.
class TransferFormat {
public:
    explicit TransferFormat(QStringView format);

    // Feeds the next character of the stream. Returns false when 255 characters have already
    // been examined: the character is dropped and the get can take nothing more.
    bool FeedTransferChar(char16_t ch);

    int Remaining() const { return m_state.remaining; }
    // True when the format begins with '*' and '!': a stream get then discards its input.
    bool SkipMode() const { return m_state.skipMode; }
    // The characters taken so far (a NUL fed into the value ends it).
    QString Value() const;
    // What the operator should be told about the characters fed so far (a character that is
    // not the literal the format expects); the get shows nothing itself.
    const platform::UserMessages &Messages() const { return m_messages; }

private:
    void step();

    QString m_format;
    qsizetype m_formatPos = 0;
    TransferState m_state;
    QString m_value;
    int m_examined = 0;
    platform::UserMessages m_messages;
};

// A stream that a get reads one character at a time (the serial port, the TCP link).
class TransferSource {
public:
    static constexpr int kReadStop = -1;  // aborted or the link is gone: the get ends
    static constexpr int kReadAgain = -2; // an error the source has already reported

    virtual ~TransferSource() = default;
    // Throws away everything received so far.
    virtual void Discard() = 0;
    // The next character code, or kReadStop or kReadAgain.
    virtual int ReadChar() = 0;
};

// A stream that a put writes its text to in one piece.
class TransferSink {
public:
    virtual ~TransferSink() = default;
    // Sends `text`; returns 0 on success, else the system error code (errno or EAI_*).
    virtual int WriteText(const QString &text) = 0;
};

// Gets a value from `source`: with a format that begins with '*' and '!' the source's input is
// discarded and the value is empty. Returns the remaining capacity: 0 when the format was
// satisfied, more when the source stopped the read early. What the operator should be told is
// appended to `messages`, here and below.
int GetFromSource(QString &value, QStringView format, TransferSource &source, platform::UserMessages &messages);

// Gets a value from `source` text followed by as many NUL characters as the format needs.
// Returns the remaining capacity.
int ParseWithFormat(QString &value, QStringView source, QStringView format, platform::UserMessages &messages);

// The text a put sends for `value`: at most 255 characters.
QString MakeTransferText(QStringView value, QStringView format);

// Sends the text of `value` and `format` to `sink`; a failure is reported as "Put Com Error:"
// with the system's error text. Returns the remaining capacity (0).
int PutToSink(QStringView value, QStringView format, TransferSink &sink, platform::UserMessages &messages);

} // namespace datasources
