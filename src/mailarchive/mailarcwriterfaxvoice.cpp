/*
 * Archives faxes and voice mails, each as a page with its descriptor, media file and comment, or
 * as loose files when the options ask for single parts only. Both kinds go the same way: the entry
 * is opened and gated by its send status, its names are derived, one stem free for its files is
 * chosen, and the parts are written before the page and the page before the descriptor. pageWaits
 * may take the page over, and then writing, counting and moving follow later with the waiting
 * pages.
 */
#include "mailarchive/mailarcwriter.h"
#include "mailarchive/mailarcwriterparts.h"

#include "common/appcontext.h"
#include "common/errorlog.h"
#include "common/mailarcdescriptors.h"
#include "common/pathtext.h"
#include "common/rights.h"
#include "dvhost/dvconstants.h"
#include "dvhost/dvitem.h"
#include "mailarchive/mailarcdesign.h"
#include "mailarchive/mailarcnames.h"

using namespace Qt::StringLiterals;
using namespace MailArcWriterParts;

// ---- faxes ----------------------------------------------------------------------------------

void MailArcWriter::writeFax(Entry& e)
{
    auto typed = openTyped(e);
    // A failed open passes its error on into faxItem, so one test covers it and an entry of
    // another kind.
    auto faxItem = typed ? typed->AsFaxItem() : DvResult<DvFaxItem>(std::unexpected(typed.error()));
    if (!faxItem) {
        logWrongId(faxItem.error());
        return;
    }
    e.typed = *typed;
    const DvFaxItem& f = *faxItem;
    e.rawSubject = f.Subject().value_or(QString());
    if (!sendStatusGate(e, qint16(fieldInt(f, DvFld::FldSendStatus))))
        return;

    e.to = fieldText(f, DvFld::FldReceiver);
    if (e.to.isEmpty())
        e.to = fieldText(f, DvFld::FldDistributionId);
    e.from = fieldText(f, DvFld::FldSender);
    if (e.from.isEmpty())
        e.from = GetUserNameById(m_server, fieldInt(f, DvFld::FldCreator));
    // The subject that names the files falls back to the receiver, then to the sender: a blank
    // subject with the receiver Lager gives Lager, and a stem starting with Fax_. rawSubject stays
    // as the store gave it.
    e.subject = e.rawSubject.trimmed();
    if (e.subject.isEmpty())
        e.subject = e.to;
    if (e.subject.isEmpty())
        e.subject = e.from;
    e.base = EntryBaseName(e.subject);
    e.date = fieldDate(f, DvFld::FldDate);
    const QString comment = fieldText(f, DvFld::FldComment);

    // For a fax, CopyOnlyEml asks for the image alone; CopyOnlyAtt is not looked at.
    if (!m_options.CopyOnlyEml && !m_options.CopyOnlyCmt) {
        bool partsOk = true;
        // Copied once for the run; when the copy fails, the flag stays false and the next fax
        // tries again.
        if (!m_faxTemplateReady)
            m_faxTemplateReady = copyDesignSection(DesignSection::Fax);
        auto loaded = loadTemplate(m_options.FaxFormTemplate);
        if (!loaded) {
            WriteErrorLogFailure(AddBackslash(m_options.DesignPath) + m_options.FaxFormTemplate, loaded.error());
        } else {
            DesignPage page(*loaded);
            const QString faxPrefix = componentFolder(m_options.FaxFolder);
            // Faxes and voice mails make the comment folder also for an entry without a comment.
            const QString commentPrefix = m_options.CopySaveCmt ? componentFolder(m_options.CommentFolder) : QString();
            fillCommonVariables(e, page);
            const QString image = f.ImagePath().value_or(QString());
            // The files the fax may get, by folder and extension. The stem must suit all of them,
            // so that page, descriptor, image and comment share one name.
            QList<StemPart> parts{{{}, u".htm"_s}, {{}, u".add"_s}, {faxPrefix, u".tif"_s}};
            if (m_options.CopySaveCmt && !comment.isEmpty())
                parts.append({commentPrefix, u".txt"_s});
            // The callback lets a stem be taken whose page this same entry left behind without a
            // descriptor, as a run cut off between the two does; the page is then written again in
            // its place.
            const QString stem = uniqueStem(u"Fax_"_s + e.base, parts, [&](const QString& s) {
                return leftWithoutDescriptor(s + u".htm"_s, s + u".add"_s, sourceKey(e.key));
            });
            e.pageName = stem + u".htm"_s;
            e.descriptorName = stem + u".add"_s;
            const QString imageName = faxPrefix + stem + u".tif"_s;
            // The link is set whether or not the image gets copied; a failed copy clears partsOk,
            // which keeps the fax from being counted or moved.
            page.set(DesignVar::Fax, link(HrefPath(imageName), u"Faximage"_s, true));
            if (!copyEntryFile(e, image, imageName))
                partsOk = false;

            const QString commentName = writeCommentPart(e, commentPrefix, stem, comment, page, partsOk);
            EntryDescriptor d = descriptorOf(e, EntryDescriptor::Fax, 4);
            d.fax = imageName;
            d.comment = commentName;

            // pageWaits encodes page and descriptor at once, so every variable and field must be
            // set before it. When it returns true, it has taken over the counting and moving too.
            if (pageWaits(e, page, d, partsOk, &OpState::OpFaxCount)) {
                return; // its send status is told with its page
            } else if (auto w = writePage(e, page); !w) {
                WriteErrorLogFailure(diskPath(e.pageName), w.error());
            } else {
                if (!writeDescriptor(e, d, partsOk))
                    partsOk = false;
                if (partsOk) {
                    if (e.copyMode != 1)
                        ++m_op.OpFaxCount;
                    else
                        moveLater(e.typed, e.asRead, statusSubject(e), &OpState::OpFaxCount,
                                  pageCheck(e, d, e.digests));
                }
            }
        }
    } else {
        bool asked = true; // every part asked for was written
        if (m_options.CopyOnlyCmt && !comment.isEmpty()) {
            if (writeEntryText(e, looseName(e, u".txt"_s), comment))
                ++m_op.OpFaxCount;
            else
                asked = false;
        }
        if (m_options.CopyOnlyEml) {
            if (!copyEntryFile(e, f.ImagePath().value_or(QString()), looseName(e, u".tif"_s))) {
                asked = false;
            } else if (e.copyMode == 1 && asked) {
                // Only the image carries the fax: a move needs it written.
                moveLater(e.typed, e.asRead, statusSubject(e), &OpState::OpFaxCount, filesCheck(e));
            } else {
                // Also reached by a move whose comment failed: the image counts, but the source
                // stays.
                ++m_op.OpFaxCount;
            }
        }
    }
    warnIfSendError(e, kArchivedAnyway);
}

// ---- voice mails ----------------------------------------------------------------------------

void MailArcWriter::writeVoice(Entry& e)
{
    auto typed = openTyped(e);
    auto voiceItem = typed ? typed->AsVoiceItem() : DvResult<DvVoiceItem>(std::unexpected(typed.error()));
    if (!voiceItem) {
        logWrongId(voiceItem.error());
        return;
    }
    e.typed = *typed;
    const DvVoiceItem& v = *voiceItem;
    e.rawSubject = v.Subject().value_or(QString());
    if (!sendStatusGate(e, qint16(fieldInt(v, DvFld::FldSendStatus))))
        return;

    e.to = fieldText(v, DvFld::FldReceiver);
    e.from = fieldText(v, DvFld::FldSender);
    if (e.from.isEmpty())
        e.from = u"unbekannt"_s;
    if (e.to.isEmpty())
        e.to = fieldText(v, DvFld::FldDistributionId);
    // Never empty, so no fallback is needed: subject Termin, sender Lager and receiver Empfang
    // give Termin_Call-from-Lager-to-Empfang, and with all three missing it is
    // _Call-from-unbekannt-to- with nothing after it.
    e.subject = e.rawSubject.trimmed() + u"_Call-from-"_s + e.from + u"-to-"_s + e.to;
    e.base = EntryBaseName(e.subject);
    e.date = fieldDate(v, DvFld::FldDate);
    const QString comment = fieldText(v, DvFld::FldComment);

    // For a voice mail, CopyOnlyAtt asks for the recording alone; CopyOnlyEml is not looked at, so
    // by itself it still leads to the full page.
    if (!m_options.CopyOnlyAtt && !m_options.CopyOnlyCmt) {
        if (!m_voiceTemplateReady)
            m_voiceTemplateReady = copyDesignSection(DesignSection::Voice);
        auto loaded = loadTemplate(m_options.VoiceMailFormTemplate);
        if (!loaded) {
            WriteErrorLogFailure(AddBackslash(m_options.DesignPath) + m_options.VoiceMailFormTemplate, loaded.error());
            warnIfSendError(e, kArchivedAnyway);
            return;
        }
        bool partsOk = true;
        DesignPage page(*loaded);
        const QString voicePrefix = componentFolder(m_options.VoiceMailFolder);
        const QString commentPrefix = m_options.CopySaveCmt ? componentFolder(m_options.CommentFolder) : QString();
        fillCommonVariables(e, page);
        QList<StemPart> parts{{{}, u".htm"_s}, {{}, u".add"_s}};
        if (m_options.CopySaveAtt)
            parts.append({voicePrefix, u".wav"_s});
        if (m_options.CopySaveCmt && !comment.isEmpty())
            parts.append({commentPrefix, u".txt"_s});
        const QString stem = uniqueStem(e.base, parts, [&](const QString& s) {
            return leftWithoutDescriptor(s + u".htm"_s, s + u".add"_s, sourceKey(e.key));
        });
        e.pageName = stem + u".htm"_s;
        e.descriptorName = stem + u".add"_s;

        QString voiceName;
        // Kept apart from partsOk: with CopySaveAtt off the page is complete without a recording,
        // so the entry may be moved but is not counted as a voice mail.
        bool recorded = false;
        if (m_options.CopySaveAtt) {
            const QString recording = v.RecordingPath().value_or(QString());
            voiceName = voicePrefix + stem + u".wav"_s;
            page.set(DesignVar::Voice, link(HrefPath(voiceName), u"VoiceMail"_s, true));
            recorded = copyEntryFile(e, recording, voiceName);
            partsOk = partsOk && recorded;
        } else {
            page.set(DesignVar::Voice, QString());
        }

        const QString commentName = writeCommentPart(e, commentPrefix, stem, comment, page, partsOk);
        EntryDescriptor d = descriptorOf(e, EntryDescriptor::Voice, 8);
        d.voice = voiceName;
        d.comment = commentName;

        // The null counter lets the waiting page be written, and its source moved, without a
        // count.
        if (pageWaits(e, page, d, partsOk, recorded ? &OpState::OpVoiceMailCount : nullptr))
            return; // its send status is told with its page
        if (auto w = writePage(e, page); !w) {
            WriteErrorLogFailure(diskPath(e.pageName), w.error());
            warnIfSendError(e, kArchivedAnyway);
            return;
        }
        if (!writeDescriptor(e, d, partsOk))
            partsOk = false;
        if (partsOk) {
            // Here recorded is false only when no recording was asked for, since a failed copy has
            // already cleared partsOk.
            if (e.copyMode == 1)
                moveLater(e.typed, e.asRead, statusSubject(e), recorded ? &OpState::OpVoiceMailCount : nullptr,
                          pageCheck(e, d, e.digests));
            else if (recorded)
                ++m_op.OpVoiceMailCount;
        }
    } else {
        bool asked = true;
        if (m_options.CopyOnlyCmt && !comment.isEmpty()) {
            if (writeEntryText(e, looseName(e, u".txt"_s), comment))
                ++m_op.OpVoiceMailCount;
            else
                asked = false;
        }
        if (m_options.CopyOnlyAtt) {
            if (copyEntryFile(e, v.RecordingPath().value_or(QString()), looseName(e, u".wav"_s))) {
                // A move needs the comment too when that was asked for; if it failed, the
                // recording counts and the source stays.
                if (e.copyMode == 1 && asked)
                    moveLater(e.typed, e.asRead, statusSubject(e), &OpState::OpVoiceMailCount, filesCheck(e));
                else
                    ++m_op.OpVoiceMailCount;
            }
        }
    }
    warnIfSendError(e, kArchivedAnyway);
}
