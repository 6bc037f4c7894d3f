/*
 * Declares the main window's form as a plain struct of pointers to every layout and widget that
 * setupUi creates, grouped by page in stack order. Each pointer is null until setupUi runs. After
 * that the widgets belong to their Qt parents under the window passed to setupUi, so the struct
 * owns nothing and deletes nothing. Ui::Lumora is an empty subclass that lets the form be named in
 * the Ui namespace.
 */
#pragma once

#include <QWidget>

class AudioSettings;
class FileSettings;
class HeaderWidget;
class HighscoresWidget;
class Inventory;
class PlayersWidget;
class ScoresWidget;
class SessionWidget;
class QCheckBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
namespace toast {
class NoticeStack;
}

// The main window's form, built in code: the stack of the game's eight pages.
struct Ui_Lumora {
    QVBoxLayout *verticalLayout_2 = nullptr;
    // Holds the pages at indices fixed by the order setupUi adds them: lobby 0, settings 1,
    // library 2, round 3, scores 4, highscores 5, players 6, debug 7.
    QStackedWidget *stackedWidget = nullptr;

    QWidget *pageLobby = nullptr;
    QGridLayout *gridLayout = nullptr;
    HeaderWidget *widgetHeader1 = nullptr;
    QPushButton *pushButtonStart = nullptr;
    QVBoxLayout *verticalLayout_10 = nullptr;
    QPushButton *pushButtonHighscore = nullptr;
    QPushButton *pushButtonPlayers = nullptr;
    QHBoxLayout *horizontalLayout_2 = nullptr;
    QLabel *labelTracksLoadedTitle = nullptr;
    QLabel *labelTracksLoaded = nullptr;
    QPushButton *pushButtonTone = nullptr;
    // An empty widget placed in the lobby grid at row 4, column 0.
    QWidget *widget = nullptr;
    QPushButton *pushButtonQuit = nullptr;
    QVBoxLayout *verticalLayout_8 = nullptr;
    QPushButton *pushButtonSettingsScreen = nullptr;
    QPushButton *pushButtonAbout = nullptr;
    // Under the lobby's buttons: where the game's own sounds play when their output is gone.
    toast::NoticeStack *lobbyNotices = nullptr;

    QWidget *pageSettings = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    HeaderWidget *widgetHeader2 = nullptr;
    // The settings below the header scroll, so the page fits any window, whatever it shows.
    QScrollArea *scrollAreaSettings = nullptr;
    QWidget *scrollAreaSettingsContents = nullptr;
    QVBoxLayout *verticalLayoutSettings = nullptr;
    FileSettings *widgetFileSettings = nullptr;
    QCheckBox *checkBoxLasersAndStuff = nullptr;
    AudioSettings *widgetAudioSettings = nullptr;
    QPushButton *pushButtonDebug = nullptr;

    QWidget *pageInventory = nullptr;
    QVBoxLayout *verticalLayout_3 = nullptr;
    HeaderWidget *widgetHeader3 = nullptr;
    Inventory *widgetInventory = nullptr;

    QWidget *pageSession = nullptr;
    QVBoxLayout *verticalLayout_4 = nullptr;
    SessionWidget *widgetSession = nullptr;

    QWidget *pageScore = nullptr;
    QVBoxLayout *verticalLayout_5 = nullptr;
    HeaderWidget *widgetHeader4 = nullptr;
    ScoresWidget *widgetScore = nullptr;

    QWidget *pageHighscore = nullptr;
    QVBoxLayout *verticalLayout_6 = nullptr;
    HeaderWidget *widgetHeader5 = nullptr;
    HighscoresWidget *widgetHighscore = nullptr;

    QWidget *pagePlayers = nullptr;
    QVBoxLayout *verticalLayout_9 = nullptr;
    HeaderWidget *widgetHeader6 = nullptr;
    PlayersWidget *widgetPlayers = nullptr;

    QWidget *pageDebug = nullptr;
    QVBoxLayout *verticalLayout_7 = nullptr;
    // A plain QWidget, not a HeaderWidget like the other pages' headers.
    QWidget *widgetHeader7 = nullptr;
    QPlainTextEdit *plainTextEditQuery = nullptr;
    QPushButton *pushButtonExecuteQuery = nullptr;
    QPlainTextEdit *plainTextEditResult = nullptr;

    // Creates every page and widget under the given window, fills in each field and connects slots
    // by object name; the fields stay null until this runs.
    void setupUi(QWidget *Lumora);
};

namespace Ui {
class Lumora : public Ui_Lumora {};
}
