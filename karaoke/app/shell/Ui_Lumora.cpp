/*
 * Builds the main window's form in code: a zero-margin vertical layout holding one stacked widget,
 * into which eight pages are added in a fixed order, so each page's stack index follows that order
 * (lobby 0 through debug 7). Small helpers in the anonymous namespace set object names, margins
 * and size policies, so each page reads as a list of widgets added to its layout. Every widget is
 * created with a Qt parent or placed in a layout on one, so the window owns them all and the
 * Ui_Lumora fields only point at them. The object names matter, because the final
 * connectSlotsByName call matches them against slot names on the window.
 */
#include "karaoke/app/shell/Ui_Lumora.h"

#include "karaoke/app/pages/AudioSettings.h"
#include "karaoke/app/pages/FileSettings.h"
#include "karaoke/app/pages/HighscoresWidget.h"
#include "karaoke/app/pages/Inventory.h"
#include "karaoke/app/pages/PlayersWidget.h"
#include "karaoke/app/pages/ScoresWidget.h"
#include "karaoke/app/round/SessionWidget.h"
#include "karaoke/app/shell/HeaderWidget.h"
#include "karaoke/app/shell/Lumora.h"
#include "karaoke/app/toast/NoticeStack.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Passing the page to the constructor installs the layout on it; the default 11 margin and 6
// spacing match the lobby grid's values.
QVBoxLayout *pageLayout(QWidget *page, const char *name, int margin = 11, int spacing = 6)
{
    auto *layout = new QVBoxLayout(page);
    layout->setObjectName(QString::fromLatin1(name));
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(spacing);
    return layout;
}

// The page gets its parent from addWidget, and its index is the count of pages added before it, so
// moving a makePage call renumbers every later page.
QWidget *makePage(QStackedWidget *stack, const char *name)
{
    auto *page = new QWidget();
    page->setObjectName(QString::fromLatin1(name));
    stack->addWidget(page);
    return page;
}

// Returns the same pointer, so creating, naming and storing a widget fit in one expression.
template <typename T>
T *named(T *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Preferred in both directions, so the header keeps to its size hint and the page's content widget
// takes the spare room.
HeaderWidget *header(QWidget *page, const char *name)
{
    auto *widget = named(new HeaderWidget(page), name);
    widget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    return widget;
}

// A page widget with the given size policy.
template <typename T>
T *content(QWidget *page, const char *name, QSizePolicy::Policy h, QSizePolicy::Policy v)
{
    // T must be a QWidget subclass that can be built from a parent QWidget pointer.
    auto *widget = named(new T(page), name);
    widget->setSizePolicy(h, v);
    return widget;
}

// The lobby uses 96x48 for its main buttons (Start, Quit) and 96x24 for the secondary ones stacked
// beside them.
QPushButton *button(QWidget *page, const char *name, const QString &text, int minW, int minH)
{
    auto *b = named(new QPushButton(text, page), name);
    b->setMinimumSize(minW, minH);
    return b;
}

} // namespace

void Ui_Lumora::setupUi(QWidget *Lumora)
{
    Lumora->setObjectName(QStringLiteral("Lumora"));
    // Qualified with :: because the parameter named Lumora hides the global Lumora class inside
    // this function.
    Lumora->resize(::Lumora::defaultSize());
    Lumora->setWindowTitle(QStringLiteral("Lumora"));
    verticalLayout_2 = new QVBoxLayout(Lumora);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    // Zero margins and spacing let the stack fill the window edge to edge; each page sets its own
    // margins.
    verticalLayout_2->setContentsMargins(0, 0, 0, 0);
    verticalLayout_2->setSpacing(0);
    stackedWidget = named(new QStackedWidget(Lumora), "stackedWidget");
    stackedWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    verticalLayout_2->addWidget(stackedWidget);

    // 0: lobby
    pageLobby = makePage(stackedWidget, "pageLobby");
    // The lobby grid uses columns 0 to 4 and rows 0 to 6: the header spans row 0, the buttons sit
    // in columns 1 and 2 between horizontal spacers in columns 0 and 4, and expanding vertical
    // spacers in rows 1, 4 and 6 share the spare height, which keeps the button block centred.
    gridLayout = named(new QGridLayout(pageLobby), "gridLayout");
    gridLayout->setContentsMargins(11, 11, 11, 11);
    gridLayout->setSpacing(6);
    widgetHeader1 = named(new HeaderWidget(pageLobby), "widgetHeader1");
    gridLayout->addWidget(widgetHeader1, 0, 0, 1, 5);
    gridLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Expanding), 1, 1, 1, 2);
    gridLayout->addItem(new QSpacerItem(20, 21, QSizePolicy::Expanding, QSizePolicy::Minimum), 2, 0);
    pushButtonStart = button(pageLobby, "pushButtonStart", QStringLiteral("Start"), 96, 48);
    pushButtonStart->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    pushButtonStart->setDefault(true);
    pushButtonStart->setAutoDefault(false);
    gridLayout->addWidget(pushButtonStart, 2, 1);
    // Created without a parent; addLayout on the grid adopts it.
    verticalLayout_10 = named(new QVBoxLayout(), "verticalLayout_10");
    pushButtonHighscore = button(pageLobby, "pushButtonHighscore", QStringLiteral("Highscore"), 96, 24);
    pushButtonPlayers = button(pageLobby, "pushButtonPlayers", QStringLiteral("Players"), 96, 24);
    verticalLayout_10->addWidget(pushButtonHighscore);
    verticalLayout_10->addWidget(pushButtonPlayers);
    gridLayout->addLayout(verticalLayout_10, 2, 2);
    gridLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 2, 4);
    horizontalLayout_2 = named(new QHBoxLayout(), "horizontalLayout_2");
    labelTracksLoadedTitle = named(new QLabel(QStringLiteral("In database:"), pageLobby), "labelTracksLoadedTitle");
    labelTracksLoaded = named(new QLabel(QStringLiteral("N/A"), pageLobby), "labelTracksLoaded");
    // Copies the label's current font and changes only the weight, so the count stands out while
    // the title beside it stays normal.
    QFont bold = labelTracksLoaded->font();
    bold.setBold(true);
    labelTracksLoaded->setFont(bold);
    // Whatever count is written here later is shown literally and is never parsed as rich text.
    labelTracksLoaded->setTextFormat(Qt::PlainText);
    horizontalLayout_2->addWidget(labelTracksLoadedTitle);
    horizontalLayout_2->addWidget(labelTracksLoaded);
    gridLayout->addLayout(horizontalLayout_2, 3, 1);
    pushButtonTone = named(new QPushButton(QStringLiteral("Tone"), pageLobby), "pushButtonTone");
    // An ordinary push button rather than a toggle, so it reports clicks and never holds a checked
    // state.
    pushButtonTone->setCheckable(false);
    gridLayout->addWidget(pushButtonTone, 3, 2);
    // An empty widget that occupies row 4, column 0 of the grid.
    widget = named(new QWidget(pageLobby), "widget");
    gridLayout->addWidget(widget, 4, 0);
    gridLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Expanding), 4, 1);
    pushButtonQuit = button(pageLobby, "pushButtonQuit", QStringLiteral("Quit"), 96, 48);
    gridLayout->addWidget(pushButtonQuit, 5, 1);
    verticalLayout_8 = named(new QVBoxLayout(), "verticalLayout_8");
    pushButtonSettingsScreen = button(pageLobby, "pushButtonSettingsScreen", QStringLiteral("Settings"), 96, 24);
    pushButtonAbout = button(pageLobby, "pushButtonAbout", QStringLiteral("About"), 96, 24);
    verticalLayout_8->addWidget(pushButtonSettingsScreen);
    verticalLayout_8->addWidget(pushButtonAbout);
    // Spans columns 2 and 3, where the Highscore and Players stack above takes column 2 only.
    gridLayout->addLayout(verticalLayout_8, 5, 2, 1, 2);
    gridLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Expanding), 6, 1, 1, 2);
    lobbyNotices = named(new toast::NoticeStack(pageLobby), "lobbyNotices");
    // At the foot of the bottom spacer's row: the notice takes its room from that row alone, so
    // the buttons stay where they are when it comes and goes. Hidden, it still holds the row's
    // spacing.
    QSizePolicy noticePolicy = lobbyNotices->sizePolicy();
    noticePolicy.setRetainSizeWhenHidden(true);
    lobbyNotices->setSizePolicy(noticePolicy);
    lobbyNotices->hide();
    gridLayout->addWidget(lobbyNotices, 6, 0, 1, 5, Qt::AlignBottom);

    // 1: settings
    pageSettings = makePage(stackedWidget, "pageSettings");
    // Settings page: the header stays fixed at the top and everything below it sits inside the
    // scroll area.
    verticalLayout = pageLayout(pageSettings, "verticalLayout");
    widgetHeader2 = header(pageSettings, "widgetHeader2");
    verticalLayout->addWidget(widgetHeader2);
    // Frameless and see-through: the page looks the same, also over the lasers.
    scrollAreaSettings = named(new QScrollArea(pageSettings), "scrollAreaSettings");
    scrollAreaSettings->setFrameShape(QFrame::NoFrame);
    // With widgetResizable on, the scroll area resizes the contents widget to the viewport's
    // width, so the settings widgets stretch across the page instead of keeping their hint width.
    scrollAreaSettings->setWidgetResizable(true);
    scrollAreaSettings->setFocusPolicy(Qt::NoFocus);
    scrollAreaSettings->viewport()->setAutoFillBackground(false);
    // Has no parent while it is filled; setWidget below reparents it into the scroll area's
    // viewport.
    scrollAreaSettingsContents = named(new QWidget(), "scrollAreaSettingsContents");
    scrollAreaSettingsContents->setAutoFillBackground(false);
    // Zero margins inside the scroll area, because the page layout around it already supplies
    // them; spacing stays at the default 6.
    verticalLayoutSettings = pageLayout(scrollAreaSettingsContents, "verticalLayoutSettings", 0);
    QWidget *settings = scrollAreaSettingsContents;
    widgetFileSettings =
        content<FileSettings>(settings, "widgetFileSettings", QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
    verticalLayoutSettings->addWidget(widgetFileSettings);
    // In button text a single ampersand marks a shortcut letter, so the doubled one shows one
    // literal ampersand.
    checkBoxLasersAndStuff = named(new QCheckBox(QStringLiteral("Lasers && stuff"), settings), "checkBoxLasersAndStuff");
    verticalLayoutSettings->addWidget(checkBoxLasersAndStuff);
    widgetAudioSettings =
        content<AudioSettings>(settings, "widgetAudioSettings", QSizePolicy::Preferred, QSizePolicy::Expanding);
    verticalLayoutSettings->addWidget(widgetAudioSettings);
    // The expanding spacer pushes the hidden debug button to the bottom when the settings are
    // shorter than the viewport.
    verticalLayoutSettings->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    // No text and flat, so it draws as blank space and can be found only by clicking where it
    // lies.
    pushButtonDebug = named(new QPushButton(QString(), settings), "pushButtonDebug");
    pushButtonDebug->setFlat(true);
    pushButtonDebug->setToolTip(QStringLiteral("Enter the secret world of development"));
    // Unseen, so never focused: Space on the settings page must not open the console.
    pushButtonDebug->setFocusPolicy(Qt::NoFocus);
    verticalLayoutSettings->addWidget(pushButtonDebug);
    // Attached only after its layout is complete, so the scroll area sizes itself from the
    // finished contents.
    scrollAreaSettings->setWidget(scrollAreaSettingsContents);
    verticalLayout->addWidget(scrollAreaSettings);

    // 2: library
    pageInventory = makePage(stackedWidget, "pageInventory");
    verticalLayout_3 = pageLayout(pageInventory, "verticalLayout_3");
    widgetHeader3 = header(pageInventory, "widgetHeader3");
    verticalLayout_3->addWidget(widgetHeader3);
    widgetInventory = content<Inventory>(pageInventory, "widgetInventory", QSizePolicy::Expanding, QSizePolicy::Expanding);
    verticalLayout_3->addWidget(widgetInventory);

    // 3: round
    pageSession = makePage(stackedWidget, "pageSession");
    // Zero margins and spacing, so the session widget covers the whole page.
    verticalLayout_4 = pageLayout(pageSession, "verticalLayout_4", 0, 0);
    widgetSession = named(new SessionWidget(pageSession), "widgetSession");
    verticalLayout_4->addWidget(widgetSession);

    // 4: scores
    pageScore = makePage(stackedWidget, "pageScore");
    verticalLayout_5 = pageLayout(pageScore, "verticalLayout_5");
    widgetHeader4 = header(pageScore, "widgetHeader4");
    verticalLayout_5->addWidget(widgetHeader4);
    widgetScore = content<ScoresWidget>(pageScore, "widgetScore", QSizePolicy::Expanding, QSizePolicy::Expanding);
    verticalLayout_5->addWidget(widgetScore);

    // 5: highscores
    pageHighscore = makePage(stackedWidget, "pageHighscore");
    verticalLayout_6 = pageLayout(pageHighscore, "verticalLayout_6");
    widgetHeader5 = header(pageHighscore, "widgetHeader5");
    verticalLayout_6->addWidget(widgetHeader5);
    widgetHighscore = content<HighscoresWidget>(pageHighscore, "widgetHighscore", QSizePolicy::Expanding, QSizePolicy::Expanding);
    verticalLayout_6->addWidget(widgetHighscore);

    // 6: players
    pagePlayers = makePage(stackedWidget, "pagePlayers");
    verticalLayout_9 = pageLayout(pagePlayers, "verticalLayout_9");
    widgetHeader6 = header(pagePlayers, "widgetHeader6");
    verticalLayout_9->addWidget(widgetHeader6);
    widgetPlayers = content<PlayersWidget>(pagePlayers, "widgetPlayers", QSizePolicy::Expanding, QSizePolicy::Expanding);
    verticalLayout_9->addWidget(widgetPlayers);

    // 7: debug
    pageDebug = makePage(stackedWidget, "pageDebug");
    verticalLayout_7 = pageLayout(pageDebug, "verticalLayout_7");
    // Unlike the other pages, the debug page's header is a plain QWidget, not a HeaderWidget.
    widgetHeader7 = named(new QWidget(pageDebug), "widgetHeader7");
    verticalLayout_7->addWidget(widgetHeader7);
    plainTextEditQuery = named(new QPlainTextEdit(pageDebug), "plainTextEditQuery");
    verticalLayout_7->addWidget(plainTextEditQuery);
    pushButtonExecuteQuery = named(new QPushButton(QStringLiteral("Execute"), pageDebug), "pushButtonExecuteQuery");
    verticalLayout_7->addWidget(pushButtonExecuteQuery);
    plainTextEditResult = named(new QPlainTextEdit(pageDebug), "plainTextEditResult");
    verticalLayout_7->addWidget(plainTextEditResult);

    // Tab chain Quit, Execute, Debug, query editor, result editor; it links widgets on different
    // pages, and only those on the page being shown can take focus.
    QWidget::setTabOrder(pushButtonQuit, pushButtonExecuteQuery);
    QWidget::setTabOrder(pushButtonExecuteQuery, pushButtonDebug);
    QWidget::setTabOrder(pushButtonDebug, plainTextEditQuery);
    QWidget::setTabOrder(plainTextEditQuery, plainTextEditResult);

    // The stack opens on index 7, which is the debug page because of the order the pages were
    // added in.
    stackedWidget->setCurrentIndex(7);
    // Connects slots on the window named on_<objectName>_<signal>() to the matching children;
    // renaming a widget breaks its connection without any error at compile time.
    QMetaObject::connectSlotsByName(Lumora);
}
