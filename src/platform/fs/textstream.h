#pragma once

#include "platform/core/chandles.h"
#include "platform/core/dverror.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

/**
 * @brief A text file as the file-system object streams it: ANSI (Windows-1252)
 * with CR LF, or UTF-16LE with a byte-order mark.
 *
 * Lines are written with CR LF and read up to CR LF or LF. A stream opened for
 * reading holds the whole file; writes are buffered and reach the file at
 * Close() at the latest (the destructor closes too, ignoring failures).
 */
class TextStream
{
public:
    enum IOMode
    {
        ForReading = 1,
        ForWriting = 2,
        ForAppending = 8
    };
    /** TristateUseDefault takes UTF-16 when the file starts with its byte-order mark (reading and appending). */
    enum Tristate
    {
        TristateFalse = 0,
        TristateTrue = -1,
        TristateUseDefault = -2
    };

    [[nodiscard]] static DvResult<TextStream> OpenTextFile(const QString& path, IOMode mode = ForReading,
                                                           bool create = false, Tristate format = TristateFalse);
    [[nodiscard]] static DvResult<TextStream> CreateTextFile(const QString& path, bool overwrite = true,
                                                             bool unicode = false);

    TextStream(TextStream&& other) noexcept;
    TextStream& operator=(TextStream&& other) noexcept;
    TextStream(const TextStream&) = delete;
    TextStream& operator=(const TextStream&) = delete;
    ~TextStream();

    /** The next line without its end; past the end fails with 62. */
    [[nodiscard]] DvResult<QString> ReadLine();
    /** The rest of the file as it stands (line ends kept); at the end fails with 62. */
    [[nodiscard]] DvResult<QString> ReadAll();
    [[nodiscard]] DvResult<void> SkipLine();
    bool AtEndOfStream() const;
    /** 1-based number of the line the stream stands on. */
    int Line() const { return m_line; }

    [[nodiscard]] DvResult<void> Write(QStringView text);
    [[nodiscard]] DvResult<void> WriteLine(QStringView text = {});
    [[nodiscard]] DvResult<void> WriteBlankLines(int count);
    /** Bytes as they stand: a text its caller encoded itself (UTF-8 behind a byte-order mark). */
    [[nodiscard]] DvResult<void> WriteBytes(QByteArrayView bytes);

    [[nodiscard]] DvResult<void> Close();

private:
    TextStream() = default;
    [[nodiscard]] DvResult<void> flush();
    [[nodiscard]] DvResult<void> requireWriting() const;

    UniqueFd m_fd;
    IOMode m_mode = ForReading;
    bool m_unicode = false;
    QString m_path;
    QString m_text;
    qsizetype m_pos = 0;
    int m_line = 1;
    QByteArray m_pending;
};
