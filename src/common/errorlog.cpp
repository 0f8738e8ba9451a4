#include "common/errorlog.h"

#include "common/appcontext.h"
#include "common/currentcontext.h"
#include "common/pathtext.h"
#include "platform/core/chandles.h"
#include "platform/core/programfolders.h"
#include "platform/fs/fileio.h"
#include "platform/text/cp1252.h"
#include "platform/text/vbformat.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView LogFileName = u"MoxDeskError.log";

// A line break inside a value would forge further entries: every run of control
// characters becomes one blank.
QString oneLine(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool inRun = false;
    for (QChar c : text) {
        if (c.category() == QChar::Other_Control) {
            if (!inRun)
                out.append(u' ');
            inRun = true;
        } else {
            out.append(c);
            inRun = false;
        }
    }
    return out;
}

} // namespace

void ResetCancelRequest()
{
    auto& op = CurrentContext().op;
    op.CancelRequested = false;
    op.CancelLogged = false;
}

bool IsCancelRequested()
{
    auto& op = CurrentContext().op;
    if (!op.CancelRequested)
        return false;
    if (!op.CancelLogged) {
        WriteErrorLog(u"Abbruch durch Benutzer"_s, -1, u"CancelReq"_s, 0);
        op.CancelLogged = true;
    }
    return true;
}

QString FormatErrorLogEntry(const QVariant& subject, const QVariant& code, const QVariant& text, int severity)
{
    QStringView word;
    if (severity == 0)
        word = u"Fehler:";
    else if (severity == 1)
        word = u"Warnung:";
    return u" "_s + word + u" "_s + oneLine(VariantText(code)) + u" - "_s + oneLine(VariantText(text)) + u" -> "_s
           + oneLine(VariantText(subject));
}

void ErrorLogFile::keepLastFailure(const QVariant& number, const QString& text)
{
    m_op.LogErrNumber = number;
    m_op.LogErrText = text;
}

void ErrorLogFile::write(const QVariant& subject, const QVariant& code, const QVariant& text, int severity)
{
    // Counted even when the entry cannot be written, so the summary still reports it.
    if (m_op.ErrorCount < std::numeric_limits<qint32>::max())
        ++m_op.ErrorCount;

    if (!QFileInfo(ProgramFolders::dataFolder()).isDir())
        return;
    const QString path = ErrorLogPath();
    QByteArray bytes;
    if (!QFileInfo::exists(path)) {
        const QString stamp = Vb::FormatDate(QDateTime::currentDateTime(), u"dd.mm.yyyy hh:mm:ss");
        bytes += Cp1252::encode(QString(u"Start Logfile "_s + stamp)) + "\r\n";
    }
    bytes += Cp1252::encode(FormatErrorLogEntry(subject, code, text, severity)) + "\r\n";

    // Opened and closed per entry: nothing stays open between calls.
    auto opened = FileIo::openAppend(path);
    if (!opened)
        return;
    UniqueFd fd = std::move(*opened);
    // The log lies in the program's own folder, not in the server tree: appended to, as a log is,
    // through the descriptor FileIo opened.
    QFile file;
    if (!file.open(fd.get(), QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle))
        return;
    fd.release(); // the file closes it now
    file.write(bytes);
    file.close();
}

void DeleteErrorLog()
{
    const QString path = ErrorLogPath();
    const QFileInfo info(path);
    if (!info.isFile())
        return;
    // Not forced: a read-only log stays, as a user who protected it expects.
    if (!(info.permissions() & QFileDevice::WriteOwner))
        return;
    (void)FileIo::remove(path); // a log that stays is read and appended to as before
}

QString ErrorLogPath() { return ProgramFolders::dataFolder() + u'/' + LogFileName; }

bool ErrorLogExists() { return QFileInfo(ErrorLogPath()).isFile(); }

DvResult<QString> ReadErrorLog()
{
    QFile file(ErrorLogPath());
    if (!QFileInfo(file.fileName()).isFile())
        return fail(53, u"Datei nicht gefunden"_s);
    if (!file.open(QIODevice::ReadOnly))
        return fail(70, u"Zugriff verweigert"_s);
    QString text = Cp1252::decode(file.readAll());
    text.replace(u"\r\n"_s, u"\n"_s);
    return text;
}
