#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <span>

namespace geometry {

// Records of a font download and the checksum query.
constexpr unsigned DOWNLOAD_FONT_NAME = 195;
constexpr unsigned DOWNLOAD_FONT_CHECKSUM = 200;
constexpr unsigned DOWNLOAD_FONT_HEADER = 205;
constexpr unsigned DOWNLOAD_FONT_ENTRY = 210;
constexpr unsigned DOWNLOAD_FONT_DATA = 215;
constexpr unsigned DOWNLOAD_FONT_END = 220;

// Stroke data goes to the controller in pieces of at most this many bytes.
constexpr int DOWNLOAD_FONT_PIECE = 128;

// What the font download needs of a controller that keeps fonts of its own; the machine
// classes implement it.
class FontDownloadMachine {
public:
    virtual ~FontDownloadMachine() = default;
    // Sends one record. `length` is what the record kind counts: characters including the
    // terminating zero for the name, bytes for the others. TRUE when the controller took it.
    virtual bool AddNode(unsigned kind, QByteArrayView data, unsigned length) = 0;
    // Asks the controller for a value, written to `answer`. TRUE when it answered.
    virtual bool QueryValue(unsigned kind, std::span<std::byte> answer) = 0;
};

// The progress window of a download, shown without blocking the caller.
class DownloadProgress {
public:
    virtual ~DownloadProgress() = default;
    virtual void Open(const QString &text) = 0;
    virtual void SetPos(int percent) = 0;
    virtual void Close() = 0;
};

// Sends the font named by field 0 of a Mark Text or Mark Logo node's parameter string to the
// controller, unless the controller reports the same checksum for the copy it holds. Other
// node types send nothing. TRUE when nothing had to be sent or the transfer completed; FALSE
// when the font could not be loaded or the controller refused a record or the query.
bool DownloadFont(FontDownloadMachine &machine, const QString &parameters, int typeCode,
                  DownloadProgress &progress);

} // namespace geometry
