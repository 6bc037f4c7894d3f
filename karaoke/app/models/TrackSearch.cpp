/*
 * Stores a search's text, page size and database pointer, which it does not own.
 */
#include "karaoke/app/models/TrackSearch.h"

TrackSearch::TrackSearch(const QString &query, int limit, TrackBase *base)
    : query(query)
    , limit(limit)
    , base(base)
{
}
