#pragma once

// Shared pieces of the node view tests: shortcut rows, test processor types, menu lookups,
// answering modal boxes and sending wheel steps.
#include "appkit/ShortcutRegistry.h"
#include "tracker/editors/NodeView.h"
#include "tracker/engine/player/KeltPlayer.h"
#include "tracker/engine/song/Graph.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/song/Sequencer.h"
#include "tracker/engine/song/Song.h"
#include "tracker/engine/processors/Processor.h"
#include "tracker/engine/processors/ProcessorFactory.h"
#include "tracker/engine/processors/ParameterSchema.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <QtTest>
#include <cmath>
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

using NodePtr = std::shared_ptr<kelt::Node>;

// A song with a graph and a sequencer and no nodes.
inline std::shared_ptr<Song> emptySong()
{
    auto song = std::make_shared<Song>();
    song->self = song;
    song->setGraph(std::make_shared<Graph>(song));
    song->setSequencer(std::make_shared<Sequencer>(song));
    return song;
}

inline NodePtr nodeNamed(const std::shared_ptr<Song> &song, const QString &name)
{
    for (const NodePtr &n : song->graph()->nodes())
        if (n->name == name)
            return n;
    return nullptr;
}

inline NodePtr addNode(const std::shared_ptr<Song> &song, const QString &typeID, QPointF pos,
                       const QString &name = QString())
{
    auto node = std::make_shared<kelt::Node>(song, name.isEmpty() ? typeID : name, typeID, pos);
    song->graph()->addNode(node);
    return node;
}

// A view of song with its cables, shown at 800 x 600 with its frame at at; null when it was
// never exposed.
inline std::unique_ptr<NodeView> showView(const std::shared_ptr<Song> &song, QPoint at = QPoint(0, 0))
{
    auto view = std::make_unique<NodeView>();
    view->resize(800, 600);
    view->move(at);
    view->setSong(song);
    view->updateCables();
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        return nullptr;
    return view;
}

// Renders one block and returns its largest magnitude.
inline double blockPeak(KeltPlayer &player)
{
    player.renderBlock();
    double peak = 0.0;
    for (qint64 i = 0; i < player.bufferSize; ++i)
        peak = std::max(peak, std::abs(player.mixBuffer.data[i]));
    return peak;
}

// Renders blocks until done(peak); false after 64 blocks.
template <typename Done>
bool renderUntil(KeltPlayer &player, Done done)
{
    for (int i = 0; i < 64; ++i)
        if (done(blockPeak(player)))
            return true;
    return false;
}

} // namespace nodeviewtest
