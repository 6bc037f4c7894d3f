#pragma once

// Shared pieces of the node view tests: shortcut rows, test processor types, menu lookups,
// answering modal boxes and sending wheel steps.
#include "appkit/ShortcutRegistry.h"
#include "tracker/engine/processors/Processor.h"
#include "tracker/engine/processors/ProcessorFactory.h"
#include "tracker/engine/processors/ParameterSchema.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <functional>
#include <memory>

namespace nodeviewtest {

// A processor of any character without parameters.
class CharacterProcessor : public Processor {
public:
    explicit CharacterProcessor(const ProcessorCharacter &character) : Processor(character) {}
    Schema::Ptr schema() const override { return std::make_shared<Schema>(); }
    void process(AudioContext &) override {}
};

// "Lone" takes and gives no audio; "Fixture" is intrinsic and cannot be created by the user.
inline void registerTestTypes()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    ProcessorFactory::instance().registerType(
        [](int) { return std::make_shared<CharacterProcessor>(ProcessorCharacter(QStringLiteral("Lone"), false, false)); });
    ProcessorFactory::instance().registerType([](int) {
        return std::make_shared<CharacterProcessor>(
            ProcessorCharacter(QStringLiteral("Fixture"), true, true, false, true, true, false));
    });
}

// The tracker's node graph rows, with their default keys.
inline void registerNodeGraphShortcuts()
{
    QList<ShortcutEntry> &registry = shortcutRegistry();
    for (const ShortcutEntry &e : std::as_const(registry))
        if (e.context == QLatin1String("node_graph"))
            return;
    const QString context = QStringLiteral("node_graph");
    registry.append(ShortcutEntry("node.zoom_fit", context, "Zoom to Fit", "Fit all nodes to view", QKeySequence(Qt::Key_Z)));
    registry.append(ShortcutEntry("node.auto_arrange", context, "Auto Arrange", "Auto-arrange nodes", QKeySequence(Qt::Key_A)));
    registry.append(ShortcutEntry("node.arrange_by_type", context, "Arrange by Type", "Auto-arrange by node type", QKeySequence(Qt::Key_B)));
    registry.append(ShortcutEntry("node.toggle_xray", context, "Toggle X-Ray", "Toggle x-ray mode", QKeySequence(Qt::Key_X)));
}

// The action named text in menu or in one of its submenus.
inline QAction *findAction(QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions()) {
        if (a->text() == text && !a->isSeparator())
            return a;
        if (a->menu())
            if (QAction *inner = findAction(a->menu(), text))
                return inner;
    }
    return nullptr;
}

inline QStringList actionTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *a : menu->actions())
        texts << a->text();
    return texts;
}

// Waits, from inside whatever event loop runs next, for a modal widget and hands it to answer.
// Owned by the caller; stops polling once it answered.
class ModalAnswer : public QObject {
public:
    explicit ModalAnswer(std::function<void(QWidget *)> answer) : answerFn(std::move(answer))
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, this, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || answered)
                return;
            answered = true;
            timer.stop();
            answerFn(modal);
        });
        timer.start();
    }
    bool answered = false;

private:
    std::function<void(QWidget *)> answerFn;
    QTimer timer;
};

inline void sendWheel(QWidget *widget, QPoint pos, int deltaY)
{
    QWheelEvent event(QPointF(pos), QPointF(widget->mapToGlobal(pos)), QPoint(), QPoint(0, deltaY), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

} // namespace nodeviewtest
