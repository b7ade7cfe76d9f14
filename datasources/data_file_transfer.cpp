/*
 * Moves single values between a data file and the transfer format: a get feeds bytes one by one
 * into a TransferFormat until it needs none, and a put renders the value as text and appends it.
 * Both reach the file through OpenDataFile, so they share its stream and read position with the
 * other data-file commands.
 */
#include "datasources/data_file_transfer.h"

#include "datasources/data_files.h"
#include "datasources/transfer_format.h"
#include "model/language.h"
#include "platform/user_dialogs.h"

namespace datasources {

namespace {

constexpr int kEndOfFileByte = 26; // Ctrl-Z
constexpr int kWriteFailedText = 299;

} // namespace

int GetFromDataFile(QString &value, QStringView format, const QString &name, platform::UserMessages &messages)
{
    const std::shared_ptr<DataFile> file = OpenDataFile(name, messages);
    if (!file)
        return 0;
    TransferFormat get(format);
    // The get's own messages come first: they are about characters read before.
    const auto takeGetMessages = [&] { messages.insert(messages.end(), get.Messages().begin(), get.Messages().end()); };
    while (get.Remaining() > 0) {
        const int byte = file->ReadByte();
        if (byte == DataFile::kEnd || byte == kEndOfFileByte) {
            takeGetMessages();
            messages.push_back({platform::UserMessage::Kind::Message, QStringLiteral("End of File")});
            // Closing drops the stream from the table, so the next get opens the file again at
            // position 0.
            CloseDataFile(name);
            value = get.Value();
            return 0;
        }
        if (byte == DataFile::kError) {
            takeGetMessages();
            messages.push_back({platform::UserMessage::Kind::Message, QStringLiteral("File Error")});
            value = get.Value();
            return 1;
        }
        // Each byte becomes the character with that code, one byte per character.
        get.FeedTransferChar(char16_t(byte));
    }
    value = get.Value();
    takeGetMessages();
    return 1;
}

int PutToDataFile(QStringView value, QStringView format, const QString &name, platform::UserMessages &messages)
{
    const std::shared_ptr<DataFile> file = OpenDataFile(name, messages);
    if (!file)
        return 0;
    const QString text = MakeTransferText(value, format);
    QByteArray bytes(text.size(), Qt::Uninitialized);
    // Characters above 0xff lose their high bits, e.g. U+0141 is written as byte 0x41.
    for (qsizetype i = 0; i < text.size(); ++i)
        bytes[i] = char(text[i].unicode() & 0xff);
    if (int error = 0; !file->Append(bytes, error))
        messages.push_back({platform::UserMessage::Kind::Message, model::g_language.GetString(kWriteFailedText)});
    return 0;
}

} // namespace datasources
