/*
 * Builds the editor window's widget tree on the widget passed in. An outer layout holds
 * widgetMain, which stacks a toolbar row, a scope row with no widgets and a vertical splitter for
 * track rows. setupUi creates every member pointer, then calls retranslateUi to set the texts and
 * connectSlotsByName to wire the window's slots by object name. retranslateUi dereferences those
 * pointers, so it is only valid after setupUi has run, and it can be called again to refresh the
 * texts.
 */
#pragma once

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWidget>

// The editor window's form: toolbar row with the position display, the scope row and the
// splitter of track rows.
class Ui_Peld {
public:
    QVBoxLayout *verticalLayoutOuter = nullptr;
    QWidget *widgetMain = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    QHBoxLayout *toolbarLayout = nullptr;
    QPushButton *pushButtonLoad = nullptr;
    QPushButton *pushButtonSave = nullptr;
    QPushButton *pushButtonClear = nullptr;
    QPushButton *pushButtonGoStart = nullptr;
    QPushButton *pushButtonPlayStop = nullptr;
    QPushButton *pushButtonStop = nullptr;
    QPushButton *pushButtonRecord = nullptr;
    QPushButton *pushButtonGoEnd = nullptr;
    QLabel *labelPosition = nullptr;
    QHBoxLayout *scopeLayout = nullptr;
    QSplitter *trackSplitter = nullptr;

    void setupUi(QWidget *Peld)
    {
        // An existing object name on the window is kept; the default name is set only when it is
        // empty.
        if (Peld->objectName().isEmpty())
            Peld->setObjectName(QStringLiteral("Peld"));
        Peld->resize(1200, 700);
        verticalLayoutOuter = new QVBoxLayout(Peld);
        verticalLayoutOuter->setObjectName(QStringLiteral("verticalLayoutOuter"));
        verticalLayoutOuter->setSpacing(0);
        verticalLayoutOuter->setContentsMargins(0, 0, 0, 0);
        widgetMain = new QWidget(Peld);
        widgetMain->setObjectName(QStringLiteral("widgetMain"));
        verticalLayout = new QVBoxLayout(widgetMain);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        verticalLayout->setSpacing(0);
        verticalLayout->setContentsMargins(0, 0, 0, 0);

        toolbarLayout = new QHBoxLayout();
        toolbarLayout->setObjectName(QStringLiteral("toolbarLayout"));
        toolbarLayout->setSpacing(2);
        // Each button gets an object name, which connectSlotsByName matches against slot names. It
        // may shrink to 2 by 2, is at most 30 pixels tall, and is appended to the toolbar in call
        // order.
        auto button = [&](const char *name) {
            auto *b = new QPushButton(widgetMain);
            b->setObjectName(QString::fromLatin1(name));
            b->setMinimumSize(2, 2);
            b->setMaximumSize(1000, 30);
            toolbarLayout->addWidget(b);
            return b;
        };
        // Each spacer expands horizontally. Placed between the file buttons, the transport buttons
        // and the position label, and after the label, they spread those groups across the row.
        auto spacer = [&] {
            toolbarLayout->addItem(new QSpacerItem(10, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
        };
        pushButtonLoad = button("pushButtonLoad");
        pushButtonSave = button("pushButtonSave");
        pushButtonClear = button("pushButtonClear");
        spacer();
        pushButtonGoStart = button("pushButtonGoStart");
        pushButtonPlayStop = button("pushButtonPlayStop");
        // Play/Stop and Rec are checkable, so each keeps a pressed state between clicks.
        pushButtonPlayStop->setCheckable(true);
        pushButtonStop = button("pushButtonStop");
        pushButtonRecord = button("pushButtonRecord");
        pushButtonRecord->setCheckable(true);
        pushButtonGoEnd = button("pushButtonGoEnd");
        spacer();
        labelPosition = new QLabel(widgetMain);
        labelPosition->setObjectName(QStringLiteral("labelPosition"));
        labelPosition->setStyleSheet(QStringLiteral(
            "QLabel { color: #0f0; font-family: monospace; font-size: 13px; padding: 2px 6px; background: #222; "
            "border: 1px solid #555; border-radius: 3px; }"));
        toolbarLayout->addWidget(labelPosition);
        spacer();
        verticalLayout->addLayout(toolbarLayout);

        scopeLayout = new QHBoxLayout();
        scopeLayout->setObjectName(QStringLiteral("scopeLayout"));
        scopeLayout->setSpacing(2);
        // Only the left and right margins are changed, to 2; the layout's default top and bottom
        // margins are kept.
        const QMargins margins = scopeLayout->contentsMargins();
        scopeLayout->setContentsMargins(2, margins.top(), 2, margins.bottom());
        verticalLayout->addLayout(scopeLayout);

        trackSplitter = new QSplitter(widgetMain);
        trackSplitter->setObjectName(QStringLiteral("trackSplitter"));
        // Track rows stack vertically, separated by 4-pixel handles the user can drag.
        trackSplitter->setOrientation(Qt::Vertical);
        trackSplitter->setHandleWidth(4);
        verticalLayout->addWidget(trackSplitter);

        verticalLayoutOuter->addWidget(widgetMain);

        retranslateUi(Peld);
        // This only connects slots whose names follow the on_objectName_signal pattern, using the
        // object names set above.
        QMetaObject::connectSlotsByName(Peld);
    }

    void retranslateUi(QWidget *Peld)
    {
        Peld->setWindowTitle(QCoreApplication::translate("Peld", "Peld Audio Editor"));
        pushButtonLoad->setText(QCoreApplication::translate("Peld", "Load"));
        pushButtonSave->setText(QCoreApplication::translate("Peld", "Save"));
        pushButtonClear->setText(QCoreApplication::translate("Peld", "Clear"));
        pushButtonGoStart->setText(QCoreApplication::translate("Peld", "|<"));
        pushButtonPlayStop->setText(QCoreApplication::translate("Peld", "Play"));
        pushButtonStop->setText(QCoreApplication::translate("Peld", "Stop"));
        pushButtonRecord->setText(QCoreApplication::translate("Peld", "Rec"));
        pushButtonGoEnd->setText(QCoreApplication::translate("Peld", ">|"));
        // The position display starts at zero in hours, minutes, seconds and milliseconds.
        labelPosition->setText(QCoreApplication::translate("Peld", "00:00:00.000"));
    }
};
