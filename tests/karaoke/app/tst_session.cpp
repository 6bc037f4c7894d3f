// The singing round's page without audio: layout, refused starts, hit counting, scorecard,
// cheats, gap skip of all four views, modes and keys.

#include "RoundFixtures.h"
#include "common/TestMain.h"
#include "karaoke/app/drawing/GameStyles.h"
#include "karaoke/app/playback/MediaPlayer.h"
#include "karaoke/app/round/NotesWidget.h"
#include "karaoke/app/round/PlayerBadge.h"
#include "karaoke/app/round/ProgressWidget.h"
#include "karaoke/app/round/SessionWidget.h"
#include "karaoke/app/round/StatsWidget.h"
#include "karaoke/app/round/SubtitlesWidget.h"
#include "karaoke/app/toast/NoticeStack.h"
#include "karaoke/app/toast/NoticeWidget.h"

#include "karaoke/app/playback/VideoWidget.h"

#include <QFontMetrics>
#include <QLabel>
#include <QTemporaryDir>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <cstring>
#include <QMediaPlayer>
#include <QSignalSpy>
#include <QtTest>

using roundtest::makeTrack;
using roundtest::ManualClock;

namespace {


// Builds one pitch report for the given player index, the unit that onVoicelet takes; the tests
// set only pitch and player and leave every other field as create() makes it.
QSharedPointer<Voicelet> mark(double hz, int player)
{
    auto v = QSharedPointer<Voicelet>::create();
    v->pitch = hz;
    v->player = player;
    return v;
}

} // namespace

// Drives SessionWidget without audio: each test that needs time holds a ManualClock and moves it
// by hand, so hit counting, skips and pauses fall at exact milliseconds.
class SessionTest : public QObject {
    Q_OBJECT
private slots:
    void layout();
    void badgesFollowTheWidth_data();
    void badgesFollowTheWidth();
    void refusedStarts_data();
    void refusedStarts();
    void countsHitsOfActivePlayers();
    void cheatIsClearedByTheNextRound();
    void stopReportsNothing();
    void gapSkipMovesEveryView();
    void modesAndKeys();
    void pauseDropsVoicelets();
    void pausedSignAndLargeLyrics();
    void pausedSignBesideTheBars_data();
    void pausedSignBesideTheBars();
    void roundWithoutVideoShowsItsBackground();
};

// A fresh session shows no message, starts in SongBars mode with four zero scores, and holds four
// badges and four players whose index matches their place, each named "Unknown" and given an audio
// object.
void SessionTest::layout()
{
    SessionWidget session;
    session.resize(1600, 900);
    QVERIFY(!session.showsMessage());
    QCOMPARE(session.mode(), PlayMode::SongBars);
    QCOMPARE(session.scorecard().scores, (QList<int>{0, 0, 0, 0}));
    QCOMPARE(session.findChildren<PlayerBadge *>().size(), 4);
    QCOMPARE(session.players().size(), 4);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(session.players().at(i)->index, i);
        QCOMPARE(session.players().at(i)->name, QStringLiteral("Unknown"));
        QVERIFY(session.players().at(i)->audio);
    }
}

void SessionTest::badgesFollowTheWidth_data()
{
    QTest::addColumn<int>("width");
    for (int width : {1920, 1600, 1430, 1280, 1000, 800, 700, 640, 480})
        QTest::addRow("%d px", width) << width;
}

// In a wide window the badges stand where the round always had them; narrower, they narrow and
// move left, so that none is cut or off the page, and each still shows its player's label
// whenever four such badges fit the width.
void SessionTest::badgesFollowTheWidth()
{
    QFETCH(int, width);
    SessionWidget session;
    session.resize(1600, 600);
    session.show();
    QVERIFY(QTest::qWaitForWindowExposed(&session));
    QList<PlayerBadge *> badges = session.findChildren<PlayerBadge *>();
    QCOMPARE(badges.size(), 4);
    // findChildren gives no screen order, so the badges are sorted left to right and badge i is
    // the i-th from the left in every check below.
    std::sort(badges.begin(), badges.end(), [](PlayerBadge *a, PlayerBadge *b) { return a->x() < b->x(); });
    // The wide layout puts badge i at x = 400 + 260·i, 250 wide and 75 high, which leaves 10 px
    // between neighbours; badge 3 thus spans 1180 to 1429.
    const auto partPlaces = [&badges] {
        for (int i = 0; i < badges.size(); ++i)
            if (badges.at(i)->geometry() != QRect(400 + 260 * i, 0, 250, 75))
                return false;
        return true;
    };
    QVERIFY(partPlaces());

    // The window resize may take effect only after events are handled, so the width is awaited
    // before the places are read.
    session.resize(width, 600);
    QTRY_COMPARE(session.width(), width);
    const BadgeStyle &style = badgeStyle;
    const QFontMetrics metrics(style.nameFont);
    // needed is the widest "i:Unknown" label in the badge font plus the text margin and the double
    // frame on both sides; labelsFit asks whether four such badges and three gaps fit the width,
    // and only then must every badge be at least that wide.
    int needed = 0;
    for (int i = 0; i < 4; ++i)
        needed = std::max(needed, metrics.horizontalAdvance(QStringLiteral("%1:Unknown").arg(i)));
    // The label starts inside the frame and must end before the frame's far side.
    needed += 2 * (style.textMargin + 2 * style.frameWidth);
    const bool labelsFit = 4 * needed + 3 * style.spacing <= width;
    for (int i = 0; i < badges.size(); ++i) {
        const QRect place = badges.at(i)->geometry();
        const QString where = QStringLiteral("badge %1 at %2,%3 %4x%5").arg(i).arg(place.x()).arg(place.y())
                                  .arg(place.width()).arg(place.height());
        // QRect::right() is left + width − 1, so right() < width keeps the whole badge inside the
        // window.
        QVERIFY2(place.left() >= 0 && place.right() < width, qPrintable(where));
        QVERIFY2(place.y() == 0 && place.height() == style.height, qPrintable(where));
        // Each badge must begin past the previous one's right edge: no overlap and no change of
        // order.
        if (i > 0)
            QVERIFY2(place.left() > badges.at(i - 1)->geometry().right(), qPrintable(where));
        if (labelsFit)
            QVERIFY2(place.width() >= needed, qPrintable(where + QStringLiteral(", needs %1").arg(needed)));
    }
    // 1430 is the first width in which badge 3's right edge (1429) still fits, so from there on
    // the fixed places must hold.
    if (width >= 1430)
        QVERIFY(partPlaces());
    // Wide again: back in their places.
    session.resize(1920, 600);
    // Narrowing must not change the layout for good; back at 1920 the badges return to their fixed
    // places.
    QTRY_VERIFY(partPlaces());
}

void SessionTest::refusedStarts_data()
{
    // kind 0 passes a null track, kind 1 an unparsed one, kind 2 a parsed but invalid one whose
    // own error text becomes the notice.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    QTest::addRow("null") << 0 << "Please select a track to play";
    QTest::addRow("unparsed") << 1 << "There was an error with the track";
    QTest::addRow("invalid") << 2 << "Missing audio file";
}

void SessionTest::refusedStarts()
{
    QFETCH(int, kind);
    QFETCH(QString, message);
    ManualClock clock;
    SessionWidget session;
    QSignalSpy finished(&session, &SessionWidget::finished);
    // A played round first: its media stay loaded.
    auto played = makeTrack({{':', 0, 8, 9, "la"}});
    // The round before has a nonexistent audio file and is stopped at once; the refused start that
    // follows must still leave both players stopped.
    played->audioUrl = QUrl::fromLocalFile(QStringLiteral("/nonexistent/song.wav"));
    session.start(played, PlayMode::SongBars);
    session.stop();
    QSharedPointer<Track> track;
    if (kind > 0) {
        track = makeTrack({{':', 0, 8, 9, "la"}});
        // Only kind 1 is unparsed; kinds 1 and 2 are both invalid, so the parsed flag alone picks
        // between the two notices.
        track->parsed = kind != 1;
        track->valid = false;
        track->error = QStringLiteral("Missing audio file");
    }
    session.start(track, PlayMode::SongBars);
    QVERIFY(session.showsMessage());
    QVERIFY(roundtest::noticeTitles(session).contains(message));
    QCOMPARE(session.audioPlayer()->playbackState(), QMediaPlayer::StoppedState);
    QCOMPARE(session.videoPlayer()->playbackState(), QMediaPlayer::StoppedState);
    // A refused start hands the notes view no track.
    QVERIFY(!session.notesWidget()->track());
    // Reports during a refused round count nothing.
    session.onVoicelet(mark(440.0, 0));
    QCoreApplication::processEvents();
    QCOMPARE(session.players().at(0)->hits, 0);
    // Stopping a refused round shows "No track selected" and emits no finished signal.
    session.stop();
    QVERIFY(roundtest::noticeTitles(session).contains(QStringLiteral("No track selected")));
    QCOMPARE(finished.size(), 0);
}

void SessionTest::countsHitsOfActivePlayers()
{
    ManualClock clock;
    SessionWidget session;
    QSignalSpy finished(&session, &SessionWidget::finished);
    // One note from beat 0 lasting 100 beats; after 1000 ms on the clock the round is inside it,
    // so reports can count.
    auto track = makeTrack({{':', 0, 100, 9, "la"}});
    session.start(track, PlayMode::SongBars);
    QVERIFY(!session.showsMessage());
    clock.advance(1000);
    // Hits are counted after the event loop runs, hence the QTRY waits: five 440 Hz reports give
    // player 0 five hits, while a 311 Hz report marks player 1 heard with no hit.
    for (int i = 0; i < 5; ++i)
        session.onVoicelet(mark(440.0, 0));
    session.onVoicelet(mark(311.0, 1));
    QTRY_COMPARE(session.players().at(0)->hits, 5);
    QTRY_VERIFY(session.players().at(1)->heard);
    QCOMPARE(session.players().at(1)->hits, 0);
    QVERIFY(!session.players().at(2)->heard);
    // win(false) ends the round with one finished signal; the scorecard's scores are the hit
    // counts, here {5, 0, 0, 0}.
    session.win(false);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(session.scorecard().scores, (QList<int>{5, 0, 0, 0}));
    // Between rounds a report only marks the player heard.
    session.onVoicelet(mark(440.0, 2));
    QCoreApplication::processEvents();
    QCOMPARE(session.players().at(2)->hits, 0);
}

void SessionTest::cheatIsClearedByTheNextRound()
{
    ManualClock clock;
    SessionWidget session;
    auto track = makeTrack({{':', 0, 100, 9, "la"}});
    session.start(track, PlayMode::SongBars);
    // win(true) puts the fixed scores 1337 and 420 on the card with player 0 the only winner.
    session.win(true);
    QCOMPARE(session.scorecard().scores, (QList<int>{1337, 420, 0, 0}));
    QCOMPARE(session.scorecard().winners(), (QList<int>{0}));
    // The next start clears the cheat: one real hit then gives {1, 0, 0, 0} and the card is no
    // longer marked cheated.
    session.start(track, PlayMode::SongBars);
    clock.advance(1000);
    session.onVoicelet(mark(440.0, 0));
    QTRY_COMPARE(session.players().at(0)->hits, 1);
    session.win(false);
    QCOMPARE(session.scorecard().scores, (QList<int>{1, 0, 0, 0}));
    QVERIFY(!session.scorecard().cheated);
}

void SessionTest::stopReportsNothing()
{
    ManualClock clock;
    SessionWidget session;
    QSignalSpy finished(&session, &SessionWidget::finished);
    session.start(makeTrack({{':', 0, 100, 9, "la"}}), PlayMode::SongBars);
    clock.advance(1000);
    session.onVoicelet(mark(440.0, 3));
    QTRY_COMPARE(session.players().at(3)->hits, 1);
    // stop keeps the hits on the scorecard ({0, 0, 0, 1}) but reports no result; a later
    // win(false) finds no round pending and emits nothing either.
    session.stop();
    QCOMPARE(session.scorecard().scores, (QList<int>{0, 0, 0, 1}));
    session.win(false); // nothing pending any more
    QCoreApplication::processEvents();
    QCOMPARE(finished.size(), 0);
}

void SessionTest::gapSkipMovesEveryView()
{
    ManualClock clock;
    SessionWidget session;
    auto track = makeTrack({{':', 0, 8, 9, "la"}}, 10000.0, 120.0);
    session.start(track, PlayMode::SongBars);
    clock.advance(2000);
    // Read at 2000 ms, the offered skip is 8000 ms: the 10000 ms point that every view shows after
    // the skip below, less the 2000 ms already played.
    QCOMPARE(session.notesWidget()->gapSkip(), 8000);
    session.start(track, PlayMode::SongBars);
    clock.advance(2000);
    // A second start gives a fresh round, in which the skip is taken at 2000 ms.
    session.skipGap();
    ViewClock *clocks[] = {&session.notesWidget()->clock(), &session.subtitlesWidget()->clock(),
                           &session.progressWidget()->clock(), &session.statsWidget()->clock()};
    // Each view advances its own clock against the track; all four show 10000 ms straight after
    // the skip and 10500 ms after 500 ms more, so they share one offset.
    for (ViewClock *c : clocks) {
        c->advance(track.data());
        QCOMPARE(c->shownClock, 10000.0);
    }
    clock.advance(500);
    for (ViewClock *c : clocks) {
        c->advance(track.data());
        QCOMPARE(c->shownClock, 10500.0);
    }
}

void SessionTest::modesAndKeys()
{
    ManualClock clock;
    SessionWidget session;
    session.resize(800, 600);
    session.show();
    session.start(makeTrack({{':', 0, 8, 9, "la"}}), PlayMode::Karaoke);
    // isVisibleTo asks whether the view is shown within the session: Karaoke shows the lyrics and
    // hides the notes.
    QVERIFY(!session.notesWidget()->isVisibleTo(&session));
    QVERIFY(session.subtitlesWidget()->isVisibleTo(&session));
    session.setFocus();
    // The M key turns Karaoke into SongBars and swaps which view is shown; nextMode steps on from
    // there back to Karaoke.
    QTest::keyClick(&session, Qt::Key_M);
    QCOMPARE(session.mode(), PlayMode::SongBars);
    QVERIFY(session.notesWidget()->isVisibleTo(&session));
    QVERIFY(!session.subtitlesWidget()->isVisibleTo(&session));
    session.nextMode();
    QCOMPARE(session.mode(), PlayMode::Karaoke);
}

void SessionTest::pauseDropsVoicelets()
{
    ManualClock clock;
    SessionWidget session;
    auto track = makeTrack({{':', 0, 100, 9, "la"}});
    session.start(track, PlayMode::SongBars);
    clock.advance(1000);
    session.pause(true);
    // A report while paused is dropped, not counted later.
    session.onVoicelet(mark(440.0, 0));
    QCoreApplication::processEvents();
    QCOMPARE(session.players().at(0)->hits, 0);
    clock.advance(2000);
    session.pause(false);
    session.notesWidget()->clock().advance(track.data());
    // The 2000 ms spent paused are left out: the notes view still shows 1000 ms after the pause
    // ends.
    QCOMPARE(session.notesWidget()->clock().shownClock, 1000.0);
    session.onVoicelet(mark(440.0, 0));
    QTRY_COMPARE(session.players().at(0)->hits, 1);
}

// The lyrics view is read from across a room: large letters, centred in the lower part of the
// picture. A paused round says so.
void SessionTest::pausedSignAndLargeLyrics()
{
    ManualClock clock;
    SessionWidget session;
    session.resize(1920, 1080);
    session.show();
    QVERIFY(QTest::qWaitForWindowExposed(&session));
    session.start(makeTrack({{':', 0, 8, 9, "Wonderful"}, {':', 8, 8, 9, " night"}}), PlayMode::Karaoke);
    QVERIFY(!session.pausedSign()->isVisible());
    clock.advance(1000);
    QTRY_VERIFY(!session.subtitlesWidget()->lines().isEmpty()
                && session.subtitlesWidget()->lines().first()->text == QStringLiteral("Wonderful"));
    // Lyric letters are found as pixels with strong red and green and little blue, and their
    // bounding box must lie in the lower half, centred to within a twentieth of the width, and at
    // least a twentieth of the height tall (54 px at 1080).
    const QImage image = session.grab().toImage();
    QRect letters;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() > 200 && c.blue() < 80)
                letters |= QRect(x, y, 1, 1);
        }
    QVERIFY(!letters.isEmpty());
    const QString where = QStringLiteral("%1,%2 %3x%4").arg(letters.x()).arg(letters.y()).arg(letters.width()).arg(letters.height());
    QVERIFY2(letters.top() > image.height() / 2, qPrintable(where));
    QVERIFY2(std::abs(letters.center().x() - image.width() / 2) < image.width() / 20, qPrintable(where));
    QVERIFY2(letters.height() >= image.height() / 20, qPrintable(where));

    session.pause(true);
    QVERIFY(session.pausedSign()->isVisible());
    QCOMPARE(session.pausedSign()->text(), QStringLiteral("Paused"));
    // The sign stands above the lyrics, never over them, also in a small window.
    for (const QSize size : {QSize(1920, 1080), QSize(640, 480)}) {
        session.resize(size);
        QTRY_COMPARE(session.subtitlesWidget()->size(), size);
        // The sign and the lyrics lie over each other in the same place: each drawn on its own.
        QCOMPARE(session.pausedSign()->geometry(), session.subtitlesWidget()->geometry());
        const QImage signImage = session.pausedSign()->grab().toImage();
        const QImage lyricsImage = session.subtitlesWidget()->grab().toImage();
        QRect sign;
        QRect lyrics;
        for (int y = 0; y < signImage.height(); ++y)
            for (int x = 0; x < signImage.width(); ++x) {
                const QColor c = signImage.pixelColor(x, y);
                // Sign pixels are opaque and near white; the sign must be at least 30 px high,
                // centred, and end above the first lyric row.
                if (c.alpha() > 200 && c.red() > 230 && c.green() > 230 && c.blue() > 230)
                    sign |= QRect(x, y, 1, 1);
                const QColor l = lyricsImage.pixelColor(x, y);
                if (l.alpha() > 200 && l.red() > 200 && l.green() > 200 && l.blue() < 80)
                    lyrics |= QRect(x, y, 1, 1);
            }
        const QString signWhere = QStringLiteral("sign %1,%2 %3x%4, lyrics from %5 in %6x%7")
                                      .arg(sign.x()).arg(sign.y()).arg(sign.width()).arg(sign.height())
                                      .arg(lyrics.top()).arg(size.width()).arg(size.height());
        QVERIFY2(sign.height() >= 30 && !lyrics.isEmpty(), qPrintable(signWhere));
        QVERIFY2(sign.bottom() < lyrics.top(), qPrintable(signWhere));
        QVERIFY2(std::abs(sign.center().x() - size.width() / 2) < size.width() / 20, qPrintable(signWhere));
    }
    session.pause(false);
    QVERIFY(!session.pausedSign()->isVisible());
    // Pausing again and then stopping hides the sign as well.
    session.pause(true);
    session.stop();
    QVERIFY(!session.pausedSign()->isVisible());
}

void SessionTest::pausedSignBesideTheBars_data()
{
    QTest::addColumn<QList<int>>("pitches");
    // The same pitch throughout gives flat bars; an octave spread makes them take more of the
    // height, leaving less room for the sign.
    QTest::newRow("one pitch") << QList<int>{9, 9, 9, 9};
    QTest::newRow("an octave") << QList<int>{0, 12, 5, 7};
}

// In the notes view the sign keeps off the note bars, above or below them, in a large and a small
// window and back.
void SessionTest::pausedSignBesideTheBars()
{
    QFETCH(QList<int>, pitches);
    ManualClock clock;
    SessionWidget session;
    session.resize(1920, 1080);
    session.show();
    QVERIFY(QTest::qWaitForWindowExposed(&session));
    QList<roundtest::NoteDef> notes;
    for (int i = 0; i < pitches.size(); ++i)
        notes.append({':', 2 * i, 2, pitches.at(i), "la"});
    session.start(makeTrack(notes), PlayMode::SongBars);
    clock.advance(1000);
    // The bars take their place only once the round has run; the sign is placed against them after
    // that.
    QTRY_VERIFY(!session.notesWidget()->barsRect().isEmpty());
    session.pause(true);
    QVERIFY(session.pausedSign()->isVisible());
    for (const QSize size : {QSize(1920, 1080), QSize(640, 480), QSize(1280, 720)}) {
        session.resize(size);
        QTRY_COMPARE(session.notesWidget()->size(), size);
        QCOMPARE(session.pausedSign()->geometry(), session.notesWidget()->geometry());
        // The bars as drawn, then the sign over that same frame.
        const QImage barsImage = session.notesWidget()->grab().toImage();
        const QImage signImage = session.pausedSign()->grab().toImage();
        QRect bars;
        QRect sign;
        for (int y = 0; y < barsImage.height(); ++y)
            for (int x = 0; x < barsImage.width(); ++x) {
                const QColor b = barsImage.pixelColor(x, y);
                // Bar pixels are opaque and either strongly green or strongly red; the near-white
                // sign, at least 20 px high and centred, must not meet their bounding box at any
                // of the three sizes.
                if (b.alpha() > 200
                    && ((b.green() > 200 && b.red() < 150 && b.blue() < 150) || (b.red() > 200 && b.green() < 50 && b.blue() < 50)))
                    bars |= QRect(x, y, 1, 1);
                const QColor c = signImage.pixelColor(x, y);
                if (c.alpha() > 200 && c.red() > 230 && c.green() > 230 && c.blue() > 230)
                    sign |= QRect(x, y, 1, 1);
            }
        const QString where = QStringLiteral("sign %1,%2 %3x%4, bars %5,%6 %7x%8 in %9x%10")
                                  .arg(sign.x()).arg(sign.y()).arg(sign.width()).arg(sign.height())
                                  .arg(bars.x()).arg(bars.y()).arg(bars.width()).arg(bars.height())
                                  .arg(size.width()).arg(size.height());
        QVERIFY2(!bars.isEmpty() && sign.height() >= 20, qPrintable(where));
        QVERIFY2(!sign.intersects(bars), qPrintable(where));
        QVERIFY2(std::abs(sign.center().x() - size.width() / 2) < size.width() / 20, qPrintable(where));
    }
    // Stopping the paused round hides the sign.
    session.stop();
    QVERIFY(!session.pausedSign()->isVisible());
}

// A song without video shows its own background, also after a song with video.
void SessionTest::roundWithoutVideoShowsItsBackground()
{
    QTemporaryDir dir;
    const QString background = dir.filePath(QStringLiteral("bg.png"));
    QImage picture(320, 180, QImage::Format_RGB32);
    // A plain red picture stands as the track's background, easy to tell from the green video
    // frame.
    picture.fill(QColor(220, 20, 20));
    QVERIFY(picture.save(background));
    SessionWidget session;
    session.resize(1280, 720);
    session.show();
    QVERIFY(QTest::qWaitForWindowExposed(&session));
    VideoWidget *video = session.findChild<VideoWidget *>();
    QVERIFY(video);
    // The round before had a video whose last frame is on screen.
    QImage frame(64, 36, QImage::Format_ARGB32);
    frame.fill(QColor(0, 200, 0));
    QVideoFrame shown(QVideoFrameFormat(frame.size(), QVideoFrameFormat::pixelFormatFromImageFormat(frame.format())));
    QVERIFY(shown.map(QVideoFrame::WriteOnly));
    for (int y = 0; y < frame.height(); ++y)
        std::memcpy(shown.bits(0) + y * shown.bytesPerLine(0), frame.constScanLine(y), size_t(frame.bytesPerLine()));
    shown.unmap();
    video->videoSink->setVideoFrame(shown);
    // The green frame is awaited in the centre of the video view before the next round starts.
    QTRY_COMPARE(video->grab().toImage().pixelColor(640, 360).green(), 200);

    auto track = makeTrack({{':', 0, 8, 9, "la"}});
    track->backgroundReadable = true;
    track->background_path = background;
    // A round whose track has a readable background and no video replaces the last frame with that
    // background: the centre turns red and the video player is given no source.
    session.start(track, PlayMode::SongBars);
    const QColor centre = video->grab().toImage().pixelColor(640, 360);
    QVERIFY2(centre.red() > 200 && centre.green() < 60, qPrintable(centre.name()));
    QVERIFY(session.videoPlayer()->source().isEmpty());
    session.stop();
}

VANTOR_TEST_MAIN(SessionTest)
#include "tst_session.moc"
