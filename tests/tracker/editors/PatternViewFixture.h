#pragma once

// Shared set-up of the pattern editor tests: a default song with real factory nodes, the view
// shown and focused inside a host that records the keys it receives, the editor's keys in the
// shortcut registry, and answers to modal boxes and dialogs.

#include "appkit/ShortcutRegistry.h"
#include "tracker/editors/PatternView.h"
#include "tracker/engine/processors/ParameterSchema.h"
#include "tracker/engine/processors/Processor.h"
#include "tracker/engine/processors/ProcessorFactory.h"
#include "tracker/engine/song/Graph.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/song/Pattern.h"
#include "tracker/engine/song/Sequencer.h"
#include "tracker/engine/song/Song.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>
#include <functional>

namespace patternfixture {

// The pattern editor's keys as the tracker's shortcut table lists them.
inline void registerPatternKeys()
{
    QList<ShortcutEntry> &registry = shortcutRegistry();
    for (const ShortcutEntry &e : registry)
        if (e.context == QLatin1String("pattern_editor"))
            return;
    const QList<QPair<const char *, QKeySequence>> keys{
        {"pat.cursor_left", QKeySequence(Qt::Key_Left)},
        {"pat.cursor_right", QKeySequence(Qt::Key_Right)},
        {"pat.cursor_up", QKeySequence(Qt::Key_Up)},
        {"pat.cursor_down", QKeySequence(Qt::Key_Down)},
        {"pat.page_up", QKeySequence(Qt::Key_PageUp)},
        {"pat.page_down", QKeySequence(Qt::Key_PageDown)},
        {"pat.tab_right", QKeySequence(Qt::Key_Tab)},
        {"pat.tab_left", QKeySequence(Qt::SHIFT | Qt::Key_Tab)},
        {"pat.home", QKeySequence(Qt::Key_Home)},
        {"pat.end", QKeySequence(Qt::Key_End)},
        {"pat.first_tick", QKeySequence(Qt::CTRL | Qt::Key_Home)},
        {"pat.last_tick", QKeySequence(Qt::CTRL | Qt::Key_End)},
        {"pat.sequencer", QKeySequence(Qt::Key_Return)},
        {"pat.new_pattern", QKeySequence(Qt::CTRL | Qt::Key_Return)},
        {"pat.copy_pattern", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return)},
        {"pat.pattern_props", QKeySequence(Qt::CTRL | Qt::Key_Backspace)},
        {"pat.erase_value", QKeySequence(Qt::Key_Period)},
        {"pat.delete_row", QKeySequence(Qt::Key_Delete)},
        {"pat.insert_row", QKeySequence(Qt::Key_Insert)},
        {"pat.add_lane", QKeySequence(Qt::CTRL | Qt::Key_Plus)},
        {"pat.remove_lane", QKeySequence(Qt::CTRL | Qt::Key_Minus)},
        {"pat.sel_up", QKeySequence(Qt::SHIFT | Qt::Key_Up)},
        {"pat.sel_down", QKeySequence(Qt::SHIFT | Qt::Key_Down)},
        {"pat.sel_left", QKeySequence(Qt::SHIFT | Qt::Key_Left)},
        {"pat.sel_right", QKeySequence(Qt::SHIFT | Qt::Key_Right)},
        {"pat.sel_begin", QKeySequence(Qt::CTRL | Qt::Key_B)},
        {"pat.sel_end", QKeySequence(Qt::CTRL | Qt::Key_E)},
        {"pat.sel_clear", QKeySequence(Qt::Key_Escape)},
        {"pat.copy", QKeySequence(Qt::CTRL | Qt::Key_C)},
        {"pat.cut", QKeySequence(Qt::CTRL | Qt::Key_X)},
        {"pat.paste", QKeySequence(Qt::CTRL | Qt::Key_V)},
        {"pat.interpolate", QKeySequence(Qt::CTRL | Qt::Key_I)},
        {"pat.interpolate_wp", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I)},
    };
    for (const auto &[id, key] : keys)
        registry.append(ShortcutEntry(QString::fromLatin1(id), QStringLiteral("pattern_editor"),
                                      QString::fromLatin1(id), QString(), key));
}

// Track parameters only: a lane starts right at the tick column.
class LaneOnlyProcessor : public Processor {
public:
    LaneOnlyProcessor() : Processor(ProcessorCharacter(QStringLiteral("LaneOnly"), false, true)) {}
    Schema::Ptr schema() const override
    {
        auto s = std::make_shared<Schema>();
        s->addTrackParameter(ParameterSchema::makeByte(QStringLiteral("Level"), QString(), 0, 255, 255, 0));
        s->addTrackParameter(ParameterSchema::makeNote(QStringLiteral("Note"), QString(), 0, 255, 255, 255));
        return s;
    }
    void process(AudioContext &) override {}
};

inline void registerTestTypes()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    ProcessorFactory::instance().registerType([](int) { return std::make_shared<LaneOnlyProcessor>(); });
}

// Records the keys that reach it, the ones the view leaves unhandled.
class KeyHost : public QWidget {
public:
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // QTest presses the modifier keys of a chord as keys of their own.
        static const QList<int> modifierKeys{Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt, Qt::Key_Meta};
        if (!modifierKeys.contains(event->key()))
            keys.append(event->key());
    }
};

struct Fixture {
    Fixture(const QSize &size = QSize(1200, 700))
    {
        registerPatternKeys();
        registerTestTypes();
        song = Song::createDefault(16);
        tb303 = add(QStringLiteral("TB-303"));
        delay = add(QStringLiteral("Delay"));
        suzu = add(QStringLiteral("Kagura Suzu"));
        laneOnly = add(QStringLiteral("LaneOnly"));
        view = new PatternView();
        view->setParent(&host);
        auto *layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        host.resize(size);
        view->setSong(song);
        host.show();
        host.activateWindow();
        view->setFocus();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // The song arrives after the first resize in a real window too: lay out with its theme.
        view->resize(size - QSize(1, 1));
        view->resize(size);
        song->untaint(QStringLiteral("test"));
    }

    std::shared_ptr<kelt::Node> add(const QString &type)
    {
        auto node = std::make_shared<kelt::Node>(song, type, type, QPointF(200, 200));
        node->addPattern(std::make_shared<Pattern>(QStringLiteral("00"), node, 16));
        song->graph()->addNode(node);
        return node;
    }

    // Shows the node's first pattern with the cursor on the given row and digit.
    void show(const std::shared_ptr<kelt::Node> &node, int tick = 0, int digit = 0)
    {
        view->selectPattern(node->uniqueID, node->patterns.value(0) ? node->patterns.value(0)->uniqueID : QString());
        view->moveTick(tick);
        view->moveDigit(digit);
        song->untaint(QStringLiteral("test"));
    }

    std::shared_ptr<Pattern> pattern() const { return view->pattern; }

    // The value stored at (tick, value index), or -1 when the row or value is absent.
    qint64 stored(int tick, int valueIndex) const
    {
        const std::shared_ptr<Row> row = view->pattern ? view->pattern->row(tick) : nullptr;
        if (!row || valueIndex >= row->size())
            return -1;
        return row->at(valueIndex);
    }

    void put(int tick, int valueIndex, quint32 value)
    {
        std::shared_ptr<Row> row = view->pattern->row(tick);
        if (!row) {
            row = view->pattern->neutralRow();
            view->pattern->setRow(tick, row);
        }
        const ParameterSchema::Ptr p = view->cursor->schema->parameter(
            valueIndex < view->cursor->schema->nodeParameters.size()
                ? valueIndex
                : int(view->cursor->schema->nodeParameters.size())
                      + (valueIndex - int(view->cursor->schema->nodeParameters.size()))
                            % int(view->cursor->schema->trackParameters.size()));
        setRowValue(*row, valueIndex, value, p ? p->neutral : 0);
    }

    KeyHost host;
    PatternView *view = nullptr;
    std::shared_ptr<Song> song;
    std::shared_ptr<kelt::Node> tb303;
    std::shared_ptr<kelt::Node> delay;
    std::shared_ptr<kelt::Node> suzu;
    std::shared_ptr<kelt::Node> laneOnly;
};

// Answers the modal windows that open, one handler each, in order; a handler gets the active
// modal widget. Polls on the event loop, so it works while a command runs its own exec().
class ModalScript : public QObject {
public:
    explicit ModalScript(QList<std::function<void(QWidget *)>> handlers) : handlers(std::move(handlers))
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, this, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || modal == last || next >= this->handlers.size())
                return;
            last = modal;
            titles.append(modal->windowTitle());
            auto handler = this->handlers.at(next++);
            QObject::connect(modal, &QObject::destroyed, this, [this, modal] {
                if (last == modal)
                    last = nullptr;
            });
            // A reused dialog counts as a new window at its next run.
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                QObject::connect(dialog, &QDialog::finished, this, [this, dialog] {
                    QObject::disconnect(dialog, &QDialog::finished, this, nullptr);
                    if (last == dialog)
                        last = nullptr;
                });
            handler(modal);
        });
        timer.start();
    }
    bool done() const { return next >= handlers.size(); }

    QList<std::function<void(QWidget *)>> handlers;
    QStringList titles;
    QWidget *last = nullptr;
    int next = 0;
    QTimer timer;
};

} // namespace patternfixture
