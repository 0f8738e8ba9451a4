/*
 * Moves text between QString and a file in Windows-1252 or UTF-16LE. Opening for reading loads and
 * decodes the whole file and closes the descriptor at once, so the read methods only advance m_pos
 * through m_text. Writing goes the other way: text is encoded into m_pending, which flush() sends
 * to the descriptor once enough has gathered and again at Close(). A disk error can therefore
 * surface in a later write than the one that caused it, or only in Close(), whose result has to be
 * checked.
 */
#include "platform/fs/textstream.h"

#include "platform/core/chandles.h"
#include "platform/fs/fserror.h"
#include "platform/text/cp1252.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A threshold in encoded bytes, not a cap: a larger single write is buffered whole, then flushed
// at once.
constexpr qsizetype kFlushAt = 64 * 1024;

QString decodeUtf16Le(QByteArrayView bytes)
{
    // The halved size rounds down, so an odd last byte is dropped: 5 bytes give 2 characters. The
    // uchar casts below keep bytes above 0x7F from being sign-extended into the other half.
    QString s(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        s[i / 2] = QChar(char16_t(uchar(bytes[i]) | (uchar(bytes[i + 1]) << 8)));
    return s;
}

QByteArray encodeUtf16Le(QStringView text)
{
    QByteArray out(text.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        out[2 * i] = char(u & 0xFF);
        out[2 * i + 1] = char(u >> 8);
    }
    return out;
}

/** The read-only attribute also holds for root, who could otherwise write anything. */
bool readOnlyFile(const QByteArray& path)
{
    struct stat st
    {};
    // A file that is missing or cannot be examined counts as writable here, so that open() reports
    // the actual error. Only the owner's write bit decides: 0444 is refused, 0644 goes on to
    // open().
    return ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR);
}

[[nodiscard]] DvResult<UniqueFd> openFile(const QString& path, int flags)
{
    const QByteArray native = path.toUtf8();
    if (path.isEmpty())
        return std::unexpected(FsError::make(FsError::BadFileName));
    // This must come before open(), since O_TRUNC would already have emptied the file for root.
    if ((flags & O_ACCMODE) != O_RDONLY && readOnlyFile(native))
        return std::unexpected(FsError::make(FsError::PermissionDenied));
    int fd;
    do {
        fd = ::open(native.constData(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::unexpected(FsError::fromErrno(errno, path));
    return UniqueFd(fd);
}

[[nodiscard]] DvResult<QByteArray> readAllFrom(int fd, const QString& path)
{
    QByteArray data;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(FsError::fromErrno(errno, path));
        }
        if (n == 0)
            break;
        data.append(buf, n);
    }
    return data;
}

bool startsWithBom(const QString& path)
{
    // The stream's own descriptor is write-only when this is asked, so the mark is read through a
    // second one.
    const UniqueFd fd(::open(path.toUtf8().constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return false;
    unsigned char bom[2] = {};
    return ::read(fd.get(), bom, 2) == 2 && bom[0] == 0xFF && bom[1] == 0xFE;
}

} // namespace

DvResult<TextStream> TextStream::OpenTextFile(const QString& path, IOMode mode, bool create, Tristate format)
{
    int flags = 0;
    switch (mode) {
    case ForReading: flags = O_RDONLY; break;
    case ForWriting: flags = O_WRONLY | O_TRUNC; break;
    case ForAppending: flags = O_WRONLY | O_APPEND; break;
    default: return std::unexpected(FsError::make(FsError::BadFileMode));
    }
    if (create && mode != ForReading)
        flags |= O_CREAT;
    auto fd = openFile(path, flags);
    if (!fd)
        return std::unexpected(fd.error());

    TextStream s;
    s.m_fd = std::move(*fd);
    s.m_mode = mode;
    s.m_path = path;
    s.m_unicode = format == TristateTrue;
    if (mode == ForReading) {
        auto data = readAllFrom(s.m_fd.get(), path);
        s.m_fd.close();
        if (!data)
            return std::unexpected(data.error());
        const bool bom = data->startsWith("\xFF\xFE");
        if (format == TristateUseDefault)
            s.m_unicode = bom;
        // The mark is skipped only when decoding UTF-16; under TristateFalse its two bytes stay in
        // the text as ANSI characters. TristateTrue without a mark decodes from byte 0.
        s.m_text = s.m_unicode ? decodeUtf16Le(QByteArrayView(*data).sliced(bom ? 2 : 0)) : Cp1252::decode(*data);
        return s;
    }
    struct stat st
    {};
    // ForWriting has just truncated the file, so it counts as empty and TristateUseDefault then
    // means ANSI.
    const bool empty = ::fstat(s.m_fd.get(), &st) != 0 || st.st_size == 0;
    if (format == TristateUseDefault) {
        // Appending keeps the encoding the file already has.
        s.m_unicode = !empty && startsWithBom(path);
    }
    // Queued only for an empty file, so appending never puts a second mark in mid-text. Close()
    // writes it even if no text follows.
    if (s.m_unicode && empty)
        s.m_pending = QByteArray("\xFF\xFE", 2);
    return s;
}

DvResult<TextStream> TextStream::CreateTextFile(const QString& path, bool overwrite, bool unicode)
{
    auto fd = openFile(path, O_WRONLY | O_CREAT | O_TRUNC | (overwrite ? 0 : O_EXCL));
    if (!fd)
        return std::unexpected(fd.error());
    TextStream s;
    s.m_fd = std::move(*fd);
    s.m_mode = ForWriting;
    s.m_path = path;
    s.m_unicode = unicode;
    if (unicode)
        s.m_pending = QByteArray("\xFF\xFE", 2);
    return s;
}

// The default member values are in place first, so the Close() inside the assignment has nothing
// to flush.
TextStream::TextStream(TextStream&& other) noexcept { *this = std::move(other); }

TextStream& TextStream::operator=(TextStream&& other) noexcept
{
    if (this != &other) {
        (void)Close();                // as in the destructor: callers that care close first
        m_fd = std::move(other.m_fd); // ours is closed: the other is left with none
        m_mode = other.m_mode;
        m_unicode = other.m_unicode;
        m_path = std::move(other.m_path);
        m_text = std::move(other.m_text);
        // Moving a plain integer leaves it unchanged, so the position is reset explicitly to match
        // the text handed over.
        m_pos = std::exchange(other.m_pos, 0);
        m_line = std::exchange(other.m_line, 1);
        m_pending = std::move(other.m_pending);
    }
    return *this;
}

// Nobody is left to hear a failure here; callers that care call Close() themselves.
TextStream::~TextStream() { (void)Close(); }

DvResult<QString> TextStream::ReadLine()
{
    if (m_mode != ForReading)
        return std::unexpected(FsError::make(FsError::BadFileMode));
    if (AtEndOfStream())
        return std::unexpected(FsError::make(FsError::ReadPastEnd));
    const qsizetype lf = m_text.indexOf(QLatin1Char('\n'), m_pos);
    const qsizetype end = lf < 0 ? m_text.size() : lf;
    qsizetype stop = end;
    // With "ab\r\ncd", lf is 3 and stop drops to 2, giving "ab" and m_pos 4; the next call returns
    // "cd". A '\r' without a following '\n' stays in the line. The m_pos test keeps an empty first
    // line from indexing at -1.
    if (lf >= 0 && stop > m_pos && m_text[stop - 1] == QLatin1Char('\r'))
        --stop;
    QString line = m_text.mid(m_pos, stop - m_pos);
    m_pos = lf < 0 ? m_text.size() : lf + 1;
    ++m_line;
    return line;
}

DvResult<QString> TextStream::ReadAll()
{
    if (m_mode != ForReading)
        return std::unexpected(FsError::make(FsError::BadFileMode));
    if (AtEndOfStream())
        return std::unexpected(FsError::make(FsError::ReadPastEnd));
    QString rest = m_text.mid(m_pos);
    // Counts line feeds only, whereas ReadLine() also advances the number for a last line that has
    // none.
    m_line += int(rest.count(QLatin1Char('\n')));
    m_pos = m_text.size();
    return rest;
}

DvResult<void> TextStream::SkipLine()
{
    auto line = ReadLine();
    if (!line)
        return std::unexpected(line.error());
    return {};
}

bool TextStream::AtEndOfStream() const { return m_mode != ForReading || m_pos >= m_text.size(); }

DvResult<void> TextStream::requireWriting() const
{
    if (m_mode == ForReading || m_fd.get() < 0)
        return std::unexpected(FsError::make(FsError::BadFileMode));
    return {};
}

DvResult<void> TextStream::Write(QStringView text)
{
    if (auto ok = requireWriting(); !ok)
        return ok;
    m_pending += m_unicode ? encodeUtf16Le(text) : Cp1252::encode(text);
    m_line += int(text.count(QLatin1Char('\n')));
    // When this flush fails, the text is still in m_pending: passing it to Write() again would
    // queue it twice.
    if (m_pending.size() >= kFlushAt)
        return flush();
    return {};
}

DvResult<void> TextStream::WriteLine(QStringView text)
{
    if (auto ok = Write(text); !ok)
        return ok;
    return Write(u"\r\n");
}

DvResult<void> TextStream::WriteBytes(QByteArrayView bytes)
{
    if (auto ok = requireWriting(); !ok)
        return ok;
    // Taken unencoded whatever m_unicode says, but still behind a byte-order mark that is waiting
    // in the buffer.
    m_pending += bytes;
    m_line += int(bytes.count('\n'));
    if (m_pending.size() >= kFlushAt)
        return flush();
    return {};
}

DvResult<void> TextStream::WriteBlankLines(int count)
{
    for (int i = 0; i < count; ++i) {
        if (auto ok = Write(u"\r\n"); !ok)
            return ok;
    }
    return {};
}

DvResult<void> TextStream::flush()
{
    qsizetype done = 0;
    while (done < m_pending.size()) {
        const ssize_t n = ::write(m_fd.get(), m_pending.constData() + done, size_t(m_pending.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const DvError e = FsError::fromErrno(errno, m_path);
            // Only what was sent is removed. If 60 of 100 bytes went out before the error, the
            // other 40 stay, and a later flush resumes at the right byte. The error is built
            // first, while errno is still that of write().
            m_pending.remove(0, done);
            return std::unexpected(e);
        }
        done += n;
    }
    m_pending.clear();
    return {};
}

DvResult<void> TextStream::Close()
{
    if (m_fd.get() < 0)
        return {};
    DvResult<void> result;
    if (m_mode != ForReading)
        result = flush();
    // close() stands first in the condition so that it runs even after a failed flush; the flush
    // error, being the earlier one, is what gets returned.
    if (m_fd.close() != 0 && result)
        result = std::unexpected(FsError::fromErrno(errno, m_path));
    m_pending.clear();
    return result;
}
