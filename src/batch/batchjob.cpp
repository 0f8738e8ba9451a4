/*
 * Turns the text of a control file into a BatchJob, one line at a time. ParseBatchControl cuts the
 * text into lines and hands them to BatchControlReader::addLine, which splits each at its first
 * "=" and stores the value in the matching field of m_job. An option that no line sets stays
 * empty, which lets the runner tell "not set" from "set to no". The helpers above the reader turn
 * value texts into flags, numbers and list positions. Reading goes on until the lines run out or
 * addLine returns false, which happens at an unknown command.
 */
#include "batch/batchjob.h"

#include <QLocale>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

/** Only space characters count as blanks in a control file. */
QString trimBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == u' ')
        ++begin;
    while (end > begin && text.at(end - 1) == u' ')
        --end;
    return text.mid(begin, end - begin);
}

// Only a single "y" or "Y" counts as yes: "yes", "1" and an empty value all give false. The option
// then still counts as set, so it overrides the runner's default.
bool yes(const QString& value) { return value.toLower() == u"y"; }

/** Numbers are read the German way ("2,5", "1.000"), as the program reads numbers everywhere. */
std::optional<double> germanNumber(const QString& value)
{
    bool ok = false;
    const double d = QLocale(QLocale::German, QLocale::Germany).toDouble(value, &ok);
    // QLocale also parses "inf" and "nan" without an error, so the finite check is needed to keep
    // them out of the options.
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

std::optional<qint16> int16Number(const QString& value)
{
    const auto d = germanNumber(value);
    if (!d)
        return std::nullopt;
    // Halves go to the even neighbour, as the 16-bit conversion of the original does.
    const double rounded = std::nearbyint(*d);
    // The range is checked after rounding and before the cast, because casting a double outside
    // the 16-bit range is undefined. "32767,4" rounds to 32767 and passes, while "32767,5" rounds
    // to 32768 and is refused.
    if (rounded < -32768.0 || rounded > 32767.0)
        return std::nullopt;
    return static_cast<qint16>(rounded);
}

// Gives the position of the value in words, compared in lower case, so the words must be passed in
// lower case. An unknown word gives 0, the same as the first word.
qint16 choice(const QString& value, std::initializer_list<QStringView> words)
{
    const QString v = value.toLower();
    qint16 i = 0;
    for (QStringView w : words) {
        if (v == w)
            return i;
        ++i;
    }
    return 0;
}

} // namespace

QString ReplaceStampPlaceholders(QString text, const BatchClock& clock)
{
    // The clock is read anew for each placeholder.
    text.replace(u"%1"_s, clock.now().toString(u"dd.MM.yyyy"_s));
    text.replace(u"%2"_s, clock.now().toString(u"HH:mm:ss"_s));
    // A clock without a computerName function puts in an empty text, as calling an empty
    // std::function would throw.
    text.replace(u"%3"_s, clock.computerName ? clock.computerName() : QString());
    return text;
}

BatchControlReader::BatchControlReader(BatchClock clock)
    : m_clock(std::move(clock))
{}

bool BatchControlReader::addLine(const QString& raw)
{
    // After an unknown command each further line is refused, even if the caller goes on feeding
    // lines.
    if (m_job.unknownCommand)
        return false;
    const QString line = trimBlanks(raw);
    if (line.isEmpty() || line.startsWith(u';'))
        return true;
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return true;
    const QString key = trimBlanks(line.left(eq)).toLower();
    // Only the first "=" splits, so "query=a=b" gives the value "a=b".
    const QString value = trimBlanks(line.mid(eq + 1));
    BatchJob& j = m_job;

    if (key == u"command") {
        const QString v = value.toLower();
        if (v == u"archivecopymove")
            j.command = BatchCommand::ArchiveCopyMove;
        else if (v == u"archivestatistics")
            j.command = BatchCommand::ArchiveStatistics;
        else if (v == u"copydorvanlogs")
            j.command = BatchCommand::CopyDorvanLogs;
        else if (v == u"search")
            j.command = BatchCommand::Search;
        else {
            // This also discards a valid command from an earlier line, so the runner finds nothing
            // to run. An empty value counts as unknown too.
            j.command = BatchCommand::None;
            j.unknownCommand = true;
            return false;
        }
    } else if (key == u"srcarchive" || key == u"dstarchive") {
        // Fills the free entry and appends a new one, so the last element stays free. Two such
        // lines with A and B leave A, B and an empty text, of which listedArchives() returns A and
        // B.
        j.archives.last() = value;
        j.archives.append(QString());
    } else if (key == u"statsarchive") {
        // Sets the first entry without appending. In a fresh list that is also the free entry, so
        // firstArchive() finds the name while listedArchives() stays empty, and a later srcarchive
        // line would overwrite it.
        j.archives.first() = value;
    } else if (key == u"logtype") {
        const QString v = value.toLower();
        j.logType = v == u"rxlog" ? 1 : v == u"txlog" ? 2 : v == u"bothlogs" ? 3 : 0;
    } else if (key == u"dstdirectory") {
        j.dstDirectory = value;
    } else if (key == u"deletedst") {
        j.deleteDst = yes(value);
    } else if (key == u"dstnum") {
        j.dstNum = yes(value);
    } else if (key == u"copymode") {
        // Only "mov" selects moving (1); any other value, "move" included, means copying (0).
        j.copyMode = value.toLower() == u"mov" ? 1 : 0;
    } else if (key == u"makeidx") {
        j.makeIdx = yes(value);
    } else if (key == u"delarcs") {
        j.delArcs = yes(value);
    } else if (key == u"onlyeml") {
        j.onlyEml = yes(value);
    } else if (key == u"saveeml") {
        j.saveEml = yes(value);
    } else if (key == u"savecmt") {
        j.saveCmt = yes(value);
    } else if (key == u"onlycmt") {
        j.onlyCmt = yes(value);
    } else if (key == u"saveatt") {
        j.saveAtt = yes(value);
    } else if (key == u"onlyatt") {
        j.onlyAtt = yes(value);
    } else if (key == u"witherr") {
        j.withErr = yes(value);
    } else if (key == u"savesmtp") {
        j.saveSmtp = yes(value);
    } else if (key == u"linkedarcs") {
        j.linkedArcs = yes(value);
    } else if (key == u"idxdatesortdir") {
        j.dateIndexSortedUp = value.toLower() == u"up";
    } else if (key == u"addonly") {
        j.addOnly = yes(value);
    } else if (key == u"idxsize") {
        // A count of rows; anything else leaves the option as it was.
        bool ok = false;
        // toInt reads plain digits and no German grouping: "500" is taken, "1.000" is not.
        const int n = value.toInt(&ok);
        if (ok && n >= 0)
            j.idxSize = n;
    } else if (key == u"lockwait") {
        // Seconds a run waits for another that writes its target folder; anything else: the default.
        bool ok = false;
        // The runner multiplies the seconds by 1000 in 32-bit arithmetic; the upper limit gives
        // 86,400,000, which fits.
        const int n = value.toInt(&ok);
        if (ok && n >= 0 && n <= 86'400)
            j.lockWait = n;
    } else if (key == u"mailtolinks") {
        // Not "mailto": that key names the recipients of the report mail.
        j.mailtoLinks = yes(value);
    } else if (key == u"copyright") {
        j.copyright = value;
    } else if (key == u"comment") {
        // The placeholders are filled in while the line is read, so they show that moment. The
        // mail subject and body are stored raw and filled in when the report is composed.
        j.comment = ReplaceStampPlaceholders(value, m_clock);
    } else if (key == u"sendmail") {
        j.sendMail = yes(value);
    } else if (key == u"mailto") {
        j.mailTo = value;
    } else if (key == u"mailfrom") {
        j.mailFrom = value;
    } else if (key == u"mailsubject") {
        j.mailSubject = value;
    } else if (key == u"mailbody") {
        j.mailBody = value;
    } else if (key == u"query") {
        j.query = value;
    } else if (key == u"dstfile") {
        j.dstFile = value;
    } else if (key == u"statdstfile") {
        j.statFile = value;
    } else if (key == u"enableuserstats") {
        j.enableUserStats = yes(value);
    } else if (key == u"enableoldusers") {
        j.enableOldUsers = yes(value);
    } else if (key == u"enableactiveusers") {
        j.enableActiveUsers = yes(value);
    } else if (key == u"enableuserdetails") {
        j.enableUserDetails = yes(value);
    } else if (key == u"enablearchivestats") {
        j.enableArchiveStats = yes(value);
    } else if (key == u"arctypes") {
        j.arcTypes = choice(value, {u"all", u"user", u"system", u"other"});
    } else if (key == u"enablearccharts") {
        j.enableArcCharts = yes(value);
    } else if (key == u"chartslen") {
        // A value that is no 16-bit number leaves the option as it was; the next lines still count.
        if (const auto n = int16Number(value))
            j.chartsLen = *n;
    } else if (key == u"chartsminimumsize") {
        // Keeps the fraction: "2,5" is stored as 2.5, whereas chartslen would round it to 2.
        if (const auto d = germanNumber(value))
            j.chartsMinimumSize = *d;
    } else if (key == u"sortwithsize") {
        // The stored number is the word's position, so "msgall" gives 2 and "subarcs" gives 4.
        j.sortWithSize = choice(value, {u"sizeall", u"sizeself", u"msgall", u"msgself", u"subarcs"});
    }
    // "includesubarcs" is read and used by no command; other keys are ignored.
    return true;
}

BatchJob ParseBatchControl(const QString& text, const BatchClock& clock)
{
    BatchControlReader reader(clock);
    QStringList lines = text.split(u'\n');
    // A text ending in a line end has no further line after it.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString& line : lines) {
        // trimBlanks cuts only spaces, so a CR left here would stay in the value and "makeidx=y"
        // would read as no.
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (!reader.addLine(line))
            break;
    }
    return reader.job();
}
