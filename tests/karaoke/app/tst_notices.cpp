/*
 * Tests the notice stack and its cards. A second post replaces the first card, which is hidden at
 * once and deleted later. Clearing an empty stack keeps its spacing and zero margins. Each level
 * maps to an accent colour and a standard icon. A card builds title, body and icon labels from
 * what was posted, and emits click and hover signals. Each test builds its own stack and finds
 * cards through the stack's layout or by object name.
 */
#include "karaoke/app/toast/NoticeStack.h"
#include "karaoke/app/toast/NoticeWidget.h"

#include "common/TestMain.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QStyle>
#include <QtTest>

using toast::NoticeStack;
using toast::NoticeWidget;

class TestNotices : public QObject {
    Q_OBJECT
private slots:
    void secondPostReplacesFirst();
    void clearEmptyStack();
    void levels_data();
    void levels();
    void titleAndBody();
    void signals_();
};

void TestNotices::secondPostReplacesFirst()
{
    NoticeStack stack;
    stack.show();
    QPointer<NoticeWidget> first = stack.post(toast::Info, QStringLiteral("No track selected"));
    QPointer<NoticeWidget> second = stack.post(toast::Warning, QStringLiteral("Song directory missing"));
    QVERIFY(first && second);
    QCOMPARE(stack.layout()->count(), 1);
    QCOMPARE(stack.layout()->itemAt(0)->widget(), second.data());
    // The replaced card is only hidden here; its deletion comes later, so the guarded pointer is
    // polled until it clears.
    QVERIFY(first->isHidden());
    QTRY_VERIFY(!first);
    QVERIFY(second);
    // Once deletion has run, the stack holds exactly one card child, not a hidden leftover.
    QCOMPARE(stack.findChildren<NoticeWidget *>().size(), 1);

    stack.clear();
    QCOMPARE(stack.layout()->count(), 0);
    QTRY_VERIFY(!second);
}

void TestNotices::clearEmptyStack()
{
    NoticeStack stack;
    stack.clear();
    QCOMPARE(stack.layout()->count(), 0);
    // Spacing and margins are set at construction, not by the first post, so they hold on a stack
    // that never had a card.
    QCOMPARE(stack.layout()->spacing(), 6);
    QCOMPARE(stack.layout()->contentsMargins(), QMargins(0, 0, 0, 0));
}

void TestNotices::levels_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QColor>("accent");
    QTest::addColumn<int>("icon");
    QTest::newRow("info") << 0 << QColor("#4c8bf5") << int(QStyle::SP_MessageBoxInformation);
    QTest::newRow("success") << 1 << QColor("#30a46c") << int(QStyle::SP_MessageBoxInformation);
    QTest::newRow("warning") << 2 << QColor("#f5a623") << int(QStyle::SP_MessageBoxWarning);
    QTest::newRow("error") << 3 << QColor("#e5484d") << int(QStyle::SP_MessageBoxCritical);
    // Levels outside 0..3, above or below, fall back to the info accent and icon, as in this row
    // and the next.
    QTest::newRow("above the range") << 7 << QColor("#4c8bf5") << int(QStyle::SP_MessageBoxInformation);
    QTest::newRow("negative") << -1 << QColor("#4c8bf5") << int(QStyle::SP_MessageBoxInformation);
}

void TestNotices::levels()
{
    QFETCH(int, level);
    QFETCH(QColor, accent);
    QFETCH(int, icon);
    NoticeStack stack;
    stack.resize(300, 80);
    NoticeWidget *card = stack.post(level, QStringLiteral("Title"));
    stack.show();
    QVERIFY(QTest::qWaitForWindowExposed(&stack));
    // The card gets its real size only after the window is exposed and laid out; grabbing earlier
    // would give a tiny image.
    QTRY_VERIFY(card->height() > 10);

    // The left border shows the accent; the card's inside is the dark background.
    const QImage image = card->grab().toImage();
    const int y = image.height() / 2;
    // Column 1 lies inside the left border, so it must be exactly the accent.
    QCOMPARE(image.pixelColor(1, y).rgb(), accent.rgb());
    // Three pixels above the bottom edge in the middle column sits clear of the border and the
    // labels.
    QCOMPARE(image.pixelColor(image.width() / 2, image.height() - 3).rgb(), QColor("#23262b").rgb());

    auto *iconLabel = card->findChild<QLabel *>(QStringLiteral("noticeIcon"));
    QVERIFY(iconLabel);
    // The label must hold the style's standard icon rendered at 18 x 18, pixel for pixel.
    const QImage expected = card->style()
                                ->standardIcon(QStyle::StandardPixmap(icon))
                                .pixmap(QSize(18, 18))
                                .toImage();
    QCOMPARE(iconLabel->pixmap().toImage(), expected);
}

void TestNotices::titleAndBody()
{
    NoticeStack stack;
    NoticeWidget *plain = stack.post(toast::Info, QStringLiteral("No track selected"));
    QVERIFY(!plain->findChild<QLabel *>(QStringLiteral("noticeBody")));
    auto *title = plain->findChild<QLabel *>(QStringLiteral("noticeTitle"));
    QVERIFY(title);
    QCOMPARE(title->text(), QStringLiteral("No track selected"));

    NoticeWidget *untitled = stack.post(toast::Info, QString());
    QVERIFY(!untitled->findChild<QLabel *>(QStringLiteral("noticeTitle")));
    // An empty title builds no title label, leaving the icon label as the only one.
    QCOMPARE(untitled->findChildren<QLabel *>().size(), 1); // the icon alone

    NoticeWidget *full = stack.post(toast::Error, QStringLiteral("Could not play"),
                                    QStringLiteral("The file **song.mp3** is missing"));
    auto *body = full->findChild<QLabel *>(QStringLiteral("noticeBody"));
    QVERIFY(body);
    QCOMPARE(body->textFormat(), Qt::MarkdownText);
    // The body is indented 24 pixels on the left.
    QCOMPARE(body->contentsMargins().left(), 24);
    QVERIFY(body->openExternalLinks());
    // The third card posted on this stack still carries id 0.
    QCOMPARE(full->id, toast::ToastId(0));
}

void TestNotices::signals_()
{
    NoticeStack stack;
    stack.resize(300, 80);
    NoticeWidget *card = stack.post(toast::Info, QStringLiteral("Click me"));
    stack.show();
    QVERIFY(QTest::qWaitForWindowExposed(&stack));
    QSignalSpy clicked(card, &NoticeWidget::bodyClicked);
    // A click at (5, 5) inside the card emits bodyClicked once, with the card's id.
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(clicked.size(), 1);
    QCOMPARE(clicked.at(0).at(0).value<toast::ToastId>(), toast::ToastId(0));

    QSignalSpy hovered(card, &NoticeWidget::hovered);
    // Enter and leave are sent straight to the card, with no real pointer movement, and hovered
    // reports true and then false.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), card->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(card, &enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(card, &leave);
    QCOMPARE(hovered.size(), 2);
    QCOMPARE(hovered.at(0).at(0).toBool(), true);
    QCOMPARE(hovered.at(1).at(0).toBool(), false);
}

VANTOR_TEST_MAIN(TestNotices)
#include "tst_notices.moc"
