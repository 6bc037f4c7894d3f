/*
 * Serves a paged track search to views. setQuery() resets the model around a new TrackSearch whose
 * id order comes from one database query, so the row count is known up front, and then loads the
 * first page. Later rows are filled in two ways: loadMoreData() appends the page after
 * _countLoaded, and data() loads the whole page of any row asked for before it has loaded. Both go
 * through loadRows(), which fetches rows by id and keeps tracks already loaded. Loaded tracks live
 * in the search and go only when setQuery() replaces it.
 */
#include "karaoke/app/models/TrackModel.h"

#include "karaoke/library/ScopeTimer.h"
#include "karaoke/library/TrackBase.h"

#include <QDebug>
#include <QHash>
#include <QTimer>

TrackModel::TrackModel(QSharedPointer<TrackBase> base)
    : base(std::move(base))
{
    // A row's text is its track's title (keyboard search of the views, accessibility).
    static const bool registered = QMetaType::registerConverter<QSharedPointer<Track>, QString>(
        [](const QSharedPointer<Track> &track) { return track ? track->title : QString(); });
    Q_UNUSED(registered);
}

TrackModel::~TrackModel() = default;

bool TrackModel::setQuery(const QString &text)
{
    ScopeTimer timer(QStringLiteral("TrackModel::setQuery())"), 3);
    // An empty text always resets, so each empty query draws a fresh random order. A repeated
    // non-empty text resets only after invalidate(); dirty starts true, so the first call always
    // resets.
    const bool reset = dirty || text != queryText || text.isEmpty();
    dirty = false;
    queryText = text;
    // Without a base the flags are still consumed and the text remembered, but the model is left
    // unchanged and false is returned.
    if (!reset || !base)
        return false;
    beginResetModel();
    // Marks the reset, so that loadMoreData() below emits no dataChanged between beginResetModel()
    // and endResetModel().
    resetting = true;
    QSharedPointer<TrackSearch> next;
    // If the database cannot be opened, the search becomes null and the model shows no rows until
    // the next reset.
    if (base->ensureDatabase(true)) {
        next = QSharedPointer<TrackSearch>::create(text, pageSize, base.data());
        // The search's whole order in one query: its size is the count, and every later page
        // is a lookup by id instead of a sort of the table. An empty text draws one random
        // order of every track.
        next->order = text.isEmpty()
                          ? base->queryIds(QStringLiteral("selectTrackIdsRandomly"))
                          : base->queryIds(QStringLiteral("searchTrackIds"), {{QStringLiteral(":query"), text}});
        next->_countTotal = int(next->order.size());
        // One null slot per matching track, filled as pages load.
        next->loadedTracks.resize(next->_countTotal);
    }
    search = next;
    loadMoreData();
    resetting = false;
    endResetModel();
    return true;
}

int TrackModel::rowOfPath(const QString &path) const
{
    if (!search || !base || path.isEmpty())
        return -1;
    const QList<qint64> ids = base->queryIds(QStringLiteral("selectTrackIdByPath"), {{QStringLiteral(":path"), path}});
    // Also -1 when the path is in the database but its id is not in this search's order.
    return ids.isEmpty() ? -1 : int(search->order.indexOf(ids.first()));
}

int TrackModel::loadRows(int first, int count) const
{
    TrackSearch &s = *search;
    // The count is clamped to the end of the order: with 75 matches, first 60 and count 30 load
    // rows 60–74. A negative first, or nothing left, returns 0 without a query.
    count = std::min(count, s._countTotal - first);
    if (first < 0 || count <= 0)
        return 0;
    if (s.loadedTracks.size() < first + count)
        s.loadedTracks.resize(first + count);
    QStringList ids;
    ids.reserve(count);
    for (int i = first; i < first + count; ++i)
        ids.append(QString::number(s.order.at(i)));
    const QVariantList rows = base->query(QStringLiteral("selectTracksByIds"),
                                          {{QStringLiteral(":ids"), QStringLiteral("[%1]").arg(ids.join(u','))}});
    QHash<qint64, QVariantMap> byId;
    for (const QVariant &row : rows) {
        const QVariantMap map = row.toMap();
        byId.insert(map.value(QStringLiteral("id")).toLongLong(), map);
    }
    int loaded = 0;
    for (int i = first; i < first + count; ++i) {
        const auto found = byId.constFind(s.order.at(i));
        if (found == byId.cend())
            continue; // removed since the search was made
        // A row already loaded keeps its Track object, and with it any cover pixmap loaded into
        // it, but it still counts as arrived.
        if (!s.loadedTracks.at(i))
            s.loadedTracks[i] = Track::fromMap(found.value());
        ++loaded;
    }
    return loaded;
}

void TrackModel::loadMoreData()
{
    if (!base) {
        qWarning() << "loadMoreData missing base";
        return;
    }
    if (!search) {
        qWarning() << "loadMoreData missing search context";
        return;
    }
    const int first = search->_countLoaded;
    const int add = loadRows(first, search->limit);
    // _countLoaded advances by the rows that arrived, not by those asked for. A page with removed
    // rows therefore leaves it short of the page end, and the next call starts inside that page
    // again.
    search->_countLoaded = first + add;
    // The row count is the search's total from the reset: a later page changes data only.
    if (!resetting && add > 0)
        emit dataChanged(index(first, 0), index(first + add - 1, 0));
}

int TrackModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !search)
        return 0;
    return search->_countTotal;
}

int TrackModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant TrackModel::data(const QModelIndex &index, int role) const
{
    if (!search || !base) {
        qWarning() << "No search or trackbase";
        return {};
    }
    const int row = index.row();
    if (row < 0) {
        qWarning() << "row out of range";
        return {};
    }
    // Rows past the total or past the slots give an empty value.
    if (row >= search->_countTotal || row >= search->loadedTracks.size())
        return {};
    if (role == Qt::DecorationRole) {
        const QSharedPointer<Track> &track = search->loadedTracks.at(row);
        // The decoration is the cover's file name, empty until the row's page has loaded.
        return track ? QVariant(track->cover) : QVariant();
    }
    if (role != Qt::DisplayRole || index.column() != 0)
        return {};
    if (!search->loadedTracks.at(row)) {
        // The whole page of the row in one query: a page costs what one row costs.
        const int first = row / pageSize * pageSize;
        loadRows(first, pageSize);
        // The slot is still null when the track was removed after the search was made.
        if (!search->loadedTracks.at(row)) {
            qWarning() << "No ret";
            return {};
        }
    }
    return QVariant::fromValue(search->loadedTracks.at(row));
}

QVariant TrackModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section % 2 == 0 ? QStringLiteral("Cover") : QStringLiteral("Title");
    return QStringLiteral("%1").arg(section + 1);
}

void TrackModel::fetchMore(const QModelIndex &parent)
{
    // Deferred to the event loop, so the model does not change inside the view's call.
    if (parent.isValid())
        QTimer::singleShot(0, this, &TrackModel::loadMoreData);
}

bool TrackModel::canFetchMore(const QModelIndex &) const
{
    if (!search) {
        qWarning() << "canFetchMore no search";
        return false;
    }
    // More can be fetched while the sequential load has not reached the total, even if data() has
    // already filled later pages.
    return search->_countLoaded < search->_countTotal;
}

Qt::ItemFlags TrackModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return QAbstractListModel::flags(index);
    return QAbstractListModel::flags(index) | Qt::ItemIsEditable;
}
