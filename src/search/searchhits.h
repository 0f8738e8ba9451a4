#pragma once

#include "search/searchindex.h"

#include <functional>

/**
 * Each row a find reads, handed on as its hit: the texts read, and with HitDates::Local the local
 * time of the wall clock, the zone's offset asked once an hour.
 */
std::function<void(const SearchRow&)> hitsOf(HitDates dates, const std::function<void(SearchHit&&)>& each);
