/*
 * Builds the header shown at the left of a track row. It holds a name label that is swapped for a
 * line edit while renaming, plus checkable mute and solo buttons whose clicks write the track's
 * flags directly and then emit a signal. A rename goes through the editing flag: startRename opens
 * the field, editingFinished commits the name, and Escape, caught by the event filter, cancels.
 * setCurrent flips a dynamic property that the widget's style sheet selects on, then repolishes so
 * the background colour follows. paintEvent is what makes that style sheet background appear at
 * all.
 */
#include "editor/TrackHeaderWidget.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyleOption>
#include <QVBoxLayout>

namespace {

// The checked rule is appended after the shared base rule, so the ":checked" colours override the
// base look only while the button is down. Every toggle has the same fixed 30 by 24 size.
QPushButton *makeToggle(QWidget *parent, const QString &text, const QString &toolTip, const QString &checkedRule)
{
    auto *button = new QPushButton(text, parent);
    button->setCheckable(true);
    button->setFixedSize(30, 24);
    button->setToolTip(toolTip);
    button->setStyleSheet(QStringLiteral("QPushButton { background: #444; color: #aaa; border: 1px solid #555; "
                                         "border-radius: 3px; font-weight: bold; }")
                          + checkedRule);
    return button;
}

} // namespace

TrackHeaderWidget::TrackHeaderWidget(QWidget *parent) : QWidget(parent)
{
    setFixedWidth(140);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);

    nameLabel = new QLabel(this);
    nameLabel->setAlignment(Qt::AlignCenter);
    nameLabel->setStyleSheet(QStringLiteral("QLabel { color: #ddd; font-weight: bold; padding: 2px; }"));
    layout->addWidget(nameLabel);

    nameEdit = new QLineEdit(this);
    nameEdit->setAlignment(Qt::AlignCenter);
    nameEdit->hide();
    layout->addWidget(nameEdit);

    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(2);
    muteButton = makeToggle(this, QStringLiteral("M"), tr("Mute"),
                            QStringLiteral("QPushButton:checked { background: #c44; color: #fff; }"));
    soloButton = makeToggle(this, QStringLiteral("S"), tr("Solo"),
                            QStringLiteral("QPushButton:checked { background: #cc4; color: #333; }"));
    buttons->addWidget(muteButton);
    buttons->addWidget(soloButton);
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->addStretch();

    // The property starts false, so the plain background applies until setCurrent(true) makes the
    // [current="true"] selector match.
    setProperty("current", false);
    setStyleSheet(QStringLiteral("TrackHeaderWidget { background: #2a2a2a; border-right: 1px solid #555; }"
                                 "TrackHeaderWidget[current=\"true\"] { background: #3b4f66; }"));

    connect(muteButton, &QPushButton::clicked, this, &TrackHeaderWidget::onMuteClicked);
    connect(soloButton, &QPushButton::clicked, this, &TrackHeaderWidget::onSoloClicked);
    connect(nameEdit, &QLineEdit::editingFinished, this, &TrackHeaderWidget::onNameEditFinished);
    // Filtering the field's own events lets Escape be seen here before the field or any window
    // shortcut handles it.
    nameEdit->installEventFilter(this);
}

// A null track shows "---" and leaves both buttons unchecked. setChecked does not emit clicked, so
// loading a track never writes its flags back or emits muteToggled or soloToggled.
void TrackHeaderWidget::setTrack(const AudioTrackPtr &newTrack)
{
    track = newTrack;
    nameLabel->setText(track ? track->name : QStringLiteral("---"));
    muteButton->setChecked(track && track->muted);
    soloButton->setChecked(track && track->solo);
}

void TrackHeaderWidget::startRename()
{
    // Does nothing without a track or while a rename is already open, so a second call does not
    // reset text the user has typed.
    if (!track || editing)
        return;
    editing = true;
    nameLabel->hide();
    nameEdit->setText(track->name);
    nameEdit->show();
    nameEdit->setFocus();
    nameEdit->selectAll();
}

void TrackHeaderWidget::setCurrent(bool isCurrent)
{
    // Returning early when nothing changed avoids a needless repolish and repaint.
    if (current == isCurrent)
        return;
    current = isCurrent;
    setProperty("current", current);
    // A style sheet does not re-evaluate property selectors when a property changes; unpolish then
    // polish reapplies the rules with the new value.
    style()->unpolish(this);
    style()->polish(this);
    update();
}

void TrackHeaderWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click starts a rename only when there is a track and no rename is open; otherwise
    // the base class handles it.
    if (track && !editing) {
        startRename();
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void TrackHeaderWidget::cancelRename()
{
    if (!editing)
        return;
    // Cleared first: hiding the focused field ends its editing, which must not keep the text.
    editing = false;
    nameEdit->hide();
    nameLabel->show();
}

bool TrackHeaderWidget::eventFilter(QObject *watched, QEvent *event)
{
    // Both event types are checked. Accepting the ShortcutOverride keeps Escape from firing a
    // window shortcut, and only then does the KeyPress arrive at the field.
    if (watched == nameEdit && editing
        && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        // Escape belongs to the field while it is open, not to the window's Stop.
        event->accept();
        // The override only claims the key; the rename is cancelled once, on the KeyPress that
        // follows.
        if (event->type() == QEvent::KeyPress)
            cancelRename();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TrackHeaderWidget::onNameEditFinished()
{
    // Hiding the focused field can emit editingFinished again, and cancelRename clears the flag
    // before it hides the field. This guard makes both of those later calls do nothing.
    if (!editing)
        return;
    editing = false;
    nameEdit->hide();
    nameLabel->show();
    // The text is trimmed, so "  Bass " becomes "Bass". An empty or whitespace-only name, or one
    // equal to the current name, leaves the track unchanged and emits nothing.
    const QString name = nameEdit->text().trimmed();
    if (!track || name.isEmpty() || name == track->name)
        return;
    track->name = name;
    nameLabel->setText(name);
    emit nameChanged(name);
}

void TrackHeaderWidget::onMuteClicked()
{
    if (!track)
        return;
    // By the time clicked arrives the button has already toggled, so isChecked gives the new
    // value.
    track->muted = muteButton->isChecked();
    emit muteToggled(track->muted);
}

void TrackHeaderWidget::onSoloClicked()
{
    if (!track)
        return;
    // Same pattern as mute: the toggled state is copied into the track, then announced.
    track->solo = soloButton->isChecked();
    emit soloToggled(track->solo);
}

void TrackHeaderWidget::paintEvent(QPaintEvent *)
{
    // A plain QWidget subclass draws its style sheet background only when asked to.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    // PE_Widget with a style sheet applied paints the background and border rules set in the
    // constructor, including the current-row colour.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
