#include "dvhost/dvarchive.h"

#include "dvhost/dvarchive_p.h"
#include "dvhost/store.h"

// What a listing proved of an archive's folder, handed to a later session (the search index keeps it).

std::optional<FileSig> DvArchive::NoSubArchivesSince() const
{
    if (!m_d || !m_d->store)
        return std::nullopt;
    return m_d->store->records().dirMissingSince(m_d->ref.folder);
}

void DvArchive::AssumeNoSubArchivesSince(const FileSig& folderSig) const
{
    if (m_d && m_d->store)
        m_d->store->records().assumeDirMissing(m_d->ref.folder, folderSig);
}
