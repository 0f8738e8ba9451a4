#pragma once

#include "platform/core/dverror.h"
#include "platform/fs/filesig.h"

#include <QHash>
#include <QString>

#include <optional>

class SearchDb;

/**
 * Archive folders a listing proved to hold no archive.dir (so no archive below), each with the
 * folder's signature at that moment, by ArchiveID. A later refresh hands them to its session
 * (DvArchive::AssumeNoSubArchivesSince): a folder of many mails is then looked at, not listed, until
 * it changes.
 */
using SearchLeaves = QHash<QString, FileSig>;

/** The table of them, made in an index that has none yet. */
[[nodiscard]] DvResult<void> makeSearchLeaves(SearchDb& db);
[[nodiscard]] DvResult<SearchLeaves> loadSearchLeaves(SearchDb& db);
/**
 * Keeps what the walk found of the folders it reached (now: a folder's proof or none): new and changed
 * proofs written, those the walk no longer proves dropped. Folders it did not reach stay as they are.
 */
[[nodiscard]] DvResult<void> saveSearchLeaves(SearchDb& db, const SearchLeaves& before,
                                              const QHash<QString, std::optional<FileSig>>& now);
